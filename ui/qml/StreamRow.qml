import Velmora

// A stream the Apple TV keeps: symbol by kind, "user · address", and its detail badge.
LocationRow {
    required property var stream
    symbol: stream.symbol
    name: stream.name
    addressLine: stream.addressLine
    badges: stream.badges
    divider: stream.divider
}
