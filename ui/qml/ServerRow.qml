import Velmora

// A server the Apple TV keeps: kind symbol, "user · address", "This computer" and kind badges.
LocationRow {
    required property var server
    symbol: server.symbol
    name: server.name
    addressLine: server.addressLine
    badges: server.badges
    divider: server.divider
}
