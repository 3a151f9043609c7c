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
    // The sheets are popups: reached through the screen, their items through their content.
    function sheet(window, which) {
        return child(window, "detail").item[which]
    }
    function overlayChild(window, name) {
        const popup = sheet(window, name === "addTVSheet" || name.startsWith("add") ? "addTVSheet" : "pinSheet")
        if (name === "addTVSheet" || name === "pinSheet") return popup
        tryVerify(() => findChild(popup.contentItem, name) !== null, 2000, "no item " + name)
        return findChild(popup.contentItem, name)
    }
    // Lets bindings and layouts settle before a click lands on an item's place.
    function settle(window) {
        waitForRendering(window.contentItem)
    }
    function typeText(text) {
        for (const c of text) keyClick(c === " " ? Qt.Key_Space : c)
    }
    function openPlay() {
        harness.main.section = "play"
        const window = harness.open("main")
        // Tall enough for the recent tiles below the drop zone.
        window.height = 1100
        tryCompare(child(window, "detail"), "status", Loader.Ready)
        settle(window)
        return window
    }
    // One world for all rows: a reset inside a test leaves the test's engine holding the old one's objects.
    function test_drops_play_the_first_file_or_web_link_unchanged() {
        const rows = [
            { tvs: 0, list: "smb://nas/x\r\n/home/a\r\nHTTPS://Host/x\r\nfile:///b.mkv\r\n", urls: [],
              played: "HTTPS://Host/x", why: "no TV: upper-case HTTPS after smb and a bare path" },
            { tvs: 1, list: "file:///home/ann/Films/\r\nhttps://h/y\r\n", urls: [],
              played: "file:///home/ann/Films/", why: "one TV: a folder first" },
            { tvs: 2, list: "smb://nas/x\r\n", urls: [], played: "", why: "two TVs: nothing usable" },
            { tvs: 2, list: "", urls: ["smb://nas/x", "file:///c.mp4"], played: "file:///c.mp4",
              why: "URLs only without a uri-list" },
        ]
        const window = openPlay()
        const zone = child(window, "dropZone")
        let known = 0
        for (const row of rows) {
            for (; known < row.tvs; ++known) harness.addTV("TV " + known, "10.0.0." + (known + 1), 8080, false, true)
            const before = harness.calls("app").length
            compare(zone.dropTexts(row.list, row.urls), row.played !== "", row.why)
            compare(harness.calls("app").slice(before), row.played !== "" ? ["play(" + row.played + ")"] : [], row.why)
        }
    }

    function test_with_no_tv_a_dropped_file_waits_until_a_card_is_clicked() {
        const window = openPlay()
        compare(child(window, "dropHeadline").text, "Drop a video here")
        verify(!child(window, "dropChoose").enabled)
        verify(child(window, "searchingCard").visible)
        harness.setPending("/films/Concert.mkv")
        tryCompare(child(window, "pendingBanner"), "visible", true)
        settle(window)
        compare(child(window, "pendingText").text, "Concert is ready. Choose an Apple TV to play it.")
        mouseClick(child(window, "pendingDismiss"))
        compare(harness.calls("app"), ["dismissPendingFile()"])
        tryCompare(child(window, "pendingBanner"), "visible", false)

        harness.setPending("/films/Concert.mkv")
        harness.addTV("Den", "10.0.0.5", 8080, false, true)
        const card = child(window, "tvCard-10.0.0.5:8080")
        settle(window)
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
        mouseClick(attic, 20, 20, Qt.RightButton)
        tryCompare(findChild(attic, "tvMenu"), "opened", true)
        verify(findChild(attic, "tvRemove").visible, "a hand-added TV can be removed")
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
        settle(window)
        const port = overlayChild(window, "addPort")
        compare(port.text, "8080")
        verify(!overlayChild(window, "addConfirm").enabled)
        keyClick(Qt.Key_Return)
        compare(harness.calls("tvs"), [], "Return does nothing before an address")
        overlayChild(window, "addHost").forceActiveFocus()
        typeText(" 10.0.0.7 ")
        verify(overlayChild(window, "addConfirm").enabled)
        keyClick(Qt.Key_Return)
        compare(harness.calls("tvs"), ["addManualTV(,  10.0.0.7 , 8080)"])
        tryCompare(sheet, "opened", false)
        tryCompare(harness.play, "addingTV", false)

        mouseClick(child(window, "addByAddress"))
        tryCompare(sheet, "opened", true)
        settle(window)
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
        const window = openPlay()
        const sheet = overlayChild(window, "pinSheet")
        for (const row of rows) {
            for (const waiting of [false, true]) {
                const why = row.kind + (row.pin ? " with PIN" : "") + (waiting ? ", waiting" : "")
                harness.setPrompt("", false, false, "")
                tryCompare(sheet, "opened", false)
                const before = harness.calls("access").length
                const calls = () => harness.calls("access").slice(before)
                harness.setPrompt(row.kind, row.pin, waiting, "")
                tryCompare(sheet, "opened", true)
                settle(window)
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
                    compare(calls(), ["cancelPrompt()"], why)
                    tryCompare(sheet, "opened", false)
                } else if (row.field) {
                    verify(!primary.enabled, why)
                    field.forceActiveFocus()
                    keyClick(Qt.Key_Return)
                    compare(calls(), [], why + ": Return in an empty field")
                    typeText("12 4")
                    verify(primary.enabled, why)
                    keyClick(Qt.Key_Return)
                    compare(calls(), ["submitPrompt(12 4)"], why)
                } else {
                    verify(primary.enabled, why)
                    mouseClick(primary)
                    compare(calls(), ["startPairing()"], why)
                }
            }
        }
    }

    function test_a_wrong_pin_keeps_the_text_and_another_tv_clears_it() {
        const window = openPlay()
        harness.setPrompt("first", true, false, "")
        const field = overlayChild(window, "pinField")
        tryCompare(overlayChild(window, "pinSheet"), "opened", true)
        settle(window)
        field.forceActiveFocus()
        typeText("1234")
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
        settle(window)
        mouseDrag(bar, 10, 7, bar.width / 2, 0)
        compare(harness.calls("sender").length, 3, "no duration: no seek")
        compare(child(window, "elapsed").text, "0:42")
    }

    // The screen opens on the first status; every later one must move the fill too.
    function test_scrubber_fill_follows_the_position_and_a_drag() {
        harness.addTV("Den", "10.0.0.5", 8080, false, true)
        harness.setCurrent("/films/Movie.mkv")
        harness.setStatus(0, 600, true)
        const window = openPlay()
        const bar = child(window, "scrubberBar")
        const fill = child(window, "scrubberFill")
        tryVerify(() => bar.width > 0)
        compare(fill.width, 6, "nothing played: the smallest fill")
        const rows = [
            { position: 300, share: 0.5, why: "half way" },
            { position: 600, share: 1, why: "at the end" },
            { position: 150, share: 0.25, why: "back to a quarter" },
        ]
        for (const row of rows) {
            harness.setStatus(row.position, 600, true)
            tryCompare(fill, "width", bar.width * row.share, 1000, row.why)
        }
        const x = Math.round(bar.width * 3 / 4)
        mousePress(bar, x, bar.height / 2)
        tryCompare(fill, "width", x, 1000, "a drag shows where it would seek")
        mouseRelease(bar, x, bar.height / 2)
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
        harness.setRecents(["https://h/shows/Launch.m3u8", "/films/Holiday.mkv"])
        const window = openPlay()
        const link = child(window, "recent-Launch")
        const file = child(window, "recent-Holiday")
        compare(link.shownSymbol, "dot.radiowaves.left.and.right")
        compare(file.shownSymbol, "")
        mouseMove(link, 20, 20)
        tryCompare(link, "shownSymbol", "play.circle.fill")
        mouseClick(file)
        compare(harness.calls("app").filter(c => c.startsWith("play")), ["play(/films/Holiday.mkv)"])

        harness.setCurrent("/films/Holiday.mkv")
        tryCompare(child(window, "recentGrid"), "count", 1)
        verify(child(window, "recent-Launch") !== null)
    }
}
