import QtQuick
import QtTest

// The play screen over fakes: drops, cards and their menus, the two sheets, the scrubber,
// the transport and the recent tiles.
TestCase {
    name: "PlayScreen"
    when: windowShown

    function init() { harness.reset() }

    function child(window, name) {
        tryVerify(() => findChild(window.contentItem, name) !== null, 2000, "no item " + name)
        return findChild(window.contentItem, name)
    }
    function overlayChild(window, name) {
        tryVerify(() => findChild(window.overlay, name) !== null, 2000, "no item " + name)
        return findChild(window.overlay, name)
    }
    function openPlay() {
        harness.main.section = "play"
        return harness.open("main")
    }
    // A drop as the zone gets it: a uri-list when given, else URLs only.
    function fakeDrop(uriList, urls) {
        return {
            formats: uriList === null ? ["text/x-moz-url"] : ["text/uri-list"],
            getDataAsString: (format) => format === "text/uri-list" ? uriList : "",
            urls: urls,
            accepted: false
        }
    }

    function test_drops_play_the_first_file_or_web_link_as_dropped_data() {
        const rows = [
            { tvs: 0, list: "smb://nas/x\r\n/home/a\r\nHTTPS://Host/x\r\nfile:///b.mkv\r\n", urls: [],
              accepted: true, played: "HTTPS://Host/x", why: "upper-case HTTPS after smb and a bare path" },
            { tvs: 1, list: "file:///home/ann/Films/\r\nhttps://h/y\r\n", urls: [],
              accepted: true, played: "file:///home/ann/Films/", why: "a folder first" },
            { tvs: 2, list: "smb://nas/x\r\n", urls: [], accepted: false, played: "", why: "nothing usable" },
            { tvs: 2, list: null, urls: ["smb://nas/x", "file:///c.mp4"], accepted: true, played: "file:///c.mp4",
              why: "URLs only without a uri-list" },
        ]
        for (const row of rows) {
            harness.reset()
            for (let i = 0; i < row.tvs; ++i) harness.addTV("TV " + i, "10.0.0." + (i + 1), 8080, false, true)
            const window = openPlay()
            const zone = child(window, "dropZone")
            const drop = fakeDrop(row.list, row.urls)
            compare(zone.handleDrop(drop), row.accepted, row.why)
            compare(drop.accepted, row.accepted, row.why)
            compare(harness.calls("app"), row.accepted ? ["play(" + row.played + ")"] : [], row.why)
        }
    }

    function test_a_real_drag_of_a_link_plays_it_unchanged() {
        harness.addTV("Den", "10.0.0.5", 8080, false, true)
        const window = openPlay()
        const zone = child(window, "dropZone")
        const source = createTemporaryObject(dragSource, zone)
        source.Drag.mimeData = { "text/uri-list": "HTTPS://Host/x\r\n" }
        source.Drag.active = true
        verify(zone.containsDrag)
        source.Drag.drop()
        compare(harness.calls("app"), ["play(HTTPS://Host/x)"])
    }
    Component {
        id: dragSource
        Item {
            width: 10; height: 10
            x: 20; y: 20
            Drag.dragType: Drag.Internal
            Drag.hotSpot.x: 5
            Drag.hotSpot.y: 5
        }
    }

    function test_with_no_tv_a_dropped_file_waits_until_a_card_is_clicked() {
        const window = openPlay()
        compare(child(window, "dropHeadline").text, "Drop a video here")
        verify(!child(window, "dropChoose").enabled)
        verify(child(window, "searchingCard").visible)
        harness.setPending("/films/Concert.mkv")
        tryCompare(child(window, "pendingBanner"), "visible", true)
        compare(child(window, "pendingText").text, "Concert is ready. Choose an Apple TV to play it.")
        mouseClick(child(window, "pendingDismiss"))
        compare(harness.calls("app"), ["dismissPendingFile()"])
        tryCompare(child(window, "pendingBanner"), "visible", false)

        harness.setPending("/films/Concert.mkv")
        harness.addTV("Den", "10.0.0.5", 8080, false, true)
        const card = child(window, "tvCard-10.0.0.5:8080")
        verify(!child(window, "searchingCard").visible)
        compare(card.Accessible.name, "Den, Velmora ready")
        compare(card.Accessible.role, Accessible.Button)
        mouseClick(card)
        compare(harness.calls("app"), ["dismissPendingFile()", "selectTV(10.0.0.5:8080)"])
    }

    function test_context_menus_remove_only_hand_added_tvs_and_forget_in_order() {
        harness.addTV("Found", "10.0.0.5", 8080, false, false)
        harness.addTV("Attic", "10.0.0.9", 8081, true, false)
        const window = openPlay()
        const found = child(window, "tvCard-10.0.0.5:8080")
        compare(findChild(found, "tvStatus").text, "Open Velmora on the TV")
        compare(findChild(found, "tvSymbol").opacity, 0.55)
        mouseClick(found, 20, 20, Qt.RightButton)
        const menu = findChild(found, "tvMenu")
        tryCompare(menu, "opened", true)
        verify(!findChild(found, "tvRemove").visible, "a found TV offers only Forget")
        findChild(found, "tvForget").triggered()
        compare(harness.calls("tvs"), ["saveWebPIN((none), 10.0.0.5:8080)"])
        compare(harness.calls("app"), ["forgetTVPairing(10.0.0.5:8080)"])

        const attic = child(window, "tvCard-10.0.0.9:8081")
        compare(findChild(attic, "tvStatus").text, "10.0.0.9:8081")
        verify(findChild(attic, "tvRemove").visible)
        findChild(attic, "tvRemove").triggered()
        compare(harness.calls("tvs"), ["saveWebPIN((none), 10.0.0.5:8080)", "removeManualTV(10.0.0.9:8081)"])
    }

    function test_selected_and_playing_flags_reach_the_card_without_remaking_it() {
        harness.addTV("Den", "10.0.0.5", 8080, false, true)
        harness.addTV("Attic", "10.0.0.9", 8080, false, true)
        const window = openPlay()
        const den = child(window, "tvCard-10.0.0.5:8080")
        harness.selectTV("10.0.0.5:8080")
        tryCompare(den, "selected", true)
        compare(findChild(den, "tvStateSymbol").symbol, "checkmark.circle.fill")
        compare(den.Accessible.selected, true)
        harness.setCurrent("/films/Movie.mkv")
        tryCompare(den, "playing", true)
        compare(findChild(den, "tvStateSymbol").symbol, "waveform")
        compare(findChild(den, "tvStatus").text, "Playing")
        verify(child(window, "tvCard-10.0.0.5:8080") === den, "the same delegate")
        mouseMove(den, 40, 40)
        compare(den.scale, 1, "a chosen card does not grow")
    }

    function test_add_tv_sheet_adds_with_return_and_closes_with_escape() {
        const window = openPlay()
        mouseClick(child(window, "addByAddress"))
        const sheet = overlayChild(window, "addTVSheet")
        tryCompare(sheet, "opened", true)
        const port = overlayChild(window, "addPort")
        compare(port.text, "8080")
        verify(!overlayChild(window, "addConfirm").enabled)
        keyClick(Qt.Key_Return)
        compare(harness.calls("tvs"), [], "Return does nothing before an address")
        overlayChild(window, "addHost").forceActiveFocus()
        keySequence(" 10.0.0.7 ")
        verify(overlayChild(window, "addConfirm").enabled)
        keyClick(Qt.Key_Return)
        compare(harness.calls("tvs"), ["addManualTV(,  10.0.0.7 , 8080)"])
        tryCompare(sheet, "opened", false)
        compare(harness.play.addingTV, false)

        mouseClick(child(window, "addByAddress"))
        tryCompare(sheet, "opened", true)
        compare(overlayChild(window, "addHost").text, "", "fresh on every opening")
        keyClick(Qt.Key_Escape)
        tryCompare(sheet, "opened", false)
        compare(harness.calls("tvs").length, 1)
    }

    function test_pin_sheet_for_every_kind_waiting_and_not() {
        const rows = [
            { kind: "webPIN", pin: true, symbol: "lock.shield", primary: "Continue", field: true },
            { kind: "first", pin: true, symbol: "lock.shield", primary: "Pair", field: true },
            { kind: "first", pin: false, symbol: "appletv", primary: "Ask on the Apple TV", field: false },
            { kind: "newIdentity", pin: true, symbol: "exclamationmark.shield", primary: "Pair", field: true },
            { kind: "newIdentity", pin: false, symbol: "exclamationmark.shield", primary: "Ask on the Apple TV",
              field: false },
            { kind: "forgotten", pin: true, symbol: "lock.shield", primary: "Pair", field: true },
            { kind: "forgotten", pin: false, symbol: "appletv", primary: "Ask on the Apple TV", field: false },
        ]
        for (const row of rows) {
            for (const waiting of [false, true]) {
                const why = row.kind + (row.pin ? " with PIN" : "") + (waiting ? ", waiting" : "")
                harness.reset()
                const window = openPlay()
                harness.setPrompt(row.kind, row.pin, waiting, "")
                const sheet = overlayChild(window, "pinSheet")
                tryCompare(sheet, "opened", true)
                compare(overlayChild(window, "pinSymbol").symbol, row.symbol, why)
                compare(overlayChild(window, "pinPrimary").text, row.primary, why)
                const field = overlayChild(window, "pinField")
                compare(field.visible, row.field, why)
                compare(overlayChild(window, "pinSpinner").visible, waiting, why)
                const primary = overlayChild(window, "pinPrimary")
                if (waiting) {
                    verify(!primary.enabled, why)
                    verify(!field.enabled, why)
                    mouseClick(overlayChild(window, "pinCancel"))
                    compare(harness.calls("access"), ["cancelPrompt()"], why)
                    tryCompare(sheet, "opened", false)
                } else if (row.field) {
                    verify(!primary.enabled, why)
                    field.forceActiveFocus()
                    keyClick(Qt.Key_Return)
                    compare(harness.calls("access"), [], why + ": Return in an empty field")
                    keySequence("12 4")
                    verify(primary.enabled, why)
                    keyClick(Qt.Key_Return)
                    compare(harness.calls("access"), ["submitPrompt(12 4)"], why)
                } else {
                    verify(primary.enabled, why)
                    mouseClick(primary)
                    compare(harness.calls("access"), ["startPairing()"], why)
                }
            }
        }
    }

    function test_a_wrong_pin_keeps_the_text_and_another_tv_clears_it() {
        const window = openPlay()
        harness.setPrompt("first", true, false, "")
        const field = overlayChild(window, "pinField")
        tryCompare(overlayChild(window, "pinSheet"), "opened", true)
        field.forceActiveFocus()
        keySequence("1234")
        harness.setPrompt("first", true, true, "")
        verify(!field.enabled)
        harness.setPrompt("first", true, false, "That isn't the PIN. It's on the Apple TV, in Velmora under Remote.")
        compare(field.text, "1234")
        verify(field.enabled)
        compare(overlayChild(window, "pinError").text,
                "That isn't the PIN. It's on the Apple TV, in Velmora under Remote.")
        harness.setPrompt("first", true, false, "", "10.0.0.6")
        compare(field.text, "", "a prompt for another TV starts empty")
        keyClick(Qt.Key_Escape)
        compare(harness.calls("access"), ["cancelPrompt()"])
    }

    function test_scrubber_clicks_and_drags_seek_within_the_duration() {
        harness.addTV("Den", "10.0.0.5", 8080, false, true)
        harness.setCurrent("/films/Movie.mkv")
        harness.setStatus(0, 600, true)
        const window = openPlay()
        const bar = child(window, "scrubberBar")
        tryVerify(() => bar.width > 0)
        compare(child(window, "remaining").text, "\u221210:00")
        mouseClick(bar, bar.width / 2, bar.height / 2)
        compare(harness.calls("sender"), ["seekTo(300.000000)"])
        mouseDrag(bar, bar.width / 2, 7, -bar.width, 0)
        mouseDrag(bar, bar.width / 2, 7, bar.width, 0)
        compare(harness.calls("sender"), ["seekTo(300.000000)", "seekTo(0.000000)", "seekTo(600.000000)"])

        harness.setStatus(42, -1, true)
        mouseDrag(bar, 10, 7, bar.width / 2, 0)
        compare(harness.calls("sender").length, 3, "no duration: no seek")
        compare(child(window, "elapsed").text, "0:42")
    }

    function test_transport_buttons_call_the_sender() {
        harness.addTV("Den", "10.0.0.5", 8080, false, true)
        harness.setCurrent("/films/Movie.mkv")
        harness.setStatus(10, 600, false)
        const window = openPlay()
        const toggle = child(window, "transport-togglePause")
        compare(toggle.symbol, "play.fill")
        compare(toggle.Accessible.name, "Play")
        for (const name of ["back", "togglePause", "forward", "stop"]) mouseClick(child(window, "transport-" + name))
        compare(harness.calls("sender"), ["skipBy(-10.000000)", "togglePause()", "skipBy(10.000000)", "stopPlayback()"])
        compare(child(window, "transport-back").Accessible.name, "Back 10 seconds")
    }

    function test_recent_tiles_play_on_click_and_show_their_hover_symbol() {
        harness.addTV("Den", "10.0.0.5", 8080, false, true)
        harness.setRecents(["https://h/live/master.m3u8", "/films/Holiday.mkv"])
        const window = openPlay()
        const link = child(window, "recent-live")
        const file = child(window, "recent-Holiday")
        compare(link.shownSymbol, "dot.radiowaves.left.and.right")
        compare(file.shownSymbol, "")
        mouseMove(link, 20, 20)
        tryCompare(link, "shownSymbol", "play.circle.fill")
        mouseClick(file)
        compare(harness.calls("app").filter(c => c.startsWith("play")), ["play(/films/Holiday.mkv)"])

        harness.setCurrent("/films/Holiday.mkv")
        tryCompare(child(window, "recentGrid"), "count", 1)
    }
}
