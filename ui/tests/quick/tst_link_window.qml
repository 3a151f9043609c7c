import QtQuick
import QtTest

// "Play a Link" over fakes: the clipboard's address, the status line, Play, Return and Escape.
TestCase {
    name: "LinkWindow"
    when: windowShown

    function init() { harness.reset() }

    function child(window, name) {
        tryVerify(() => findChild(window.contentItem, name) !== null, 2000, "no item " + name)
        return findChild(window.contentItem, name)
    }
    function openActive() {
        const window = harness.open("link")
        window.requestActivate()
        tryCompare(window, "active", true)
        return window
    }
    function typeInto(field, text) {
        field.forceActiveFocus()
        field.selectAll()
        keyClick(Qt.Key_Delete)
        for (const c of text) keyClick(c)
    }

    function test_an_empty_field_takes_the_clipboards_web_address_trimmed_with_the_focus() {
        harness.addTVs()
        harness.setClipboard("\n  example.org/live/master.m3u8 ")
        const window = openActive()
        const field = child(window, "address")
        compare(field.text, "example.org/live/master.m3u8")
        tryCompare(field, "activeFocus", true)
        compare(child(window, "statusText").text, "Plays on Living Room")
    }

    function test_a_clipboard_that_holds_no_web_address_leaves_the_field_empty_data() {
        return [{ tag: "a path", text: "/home/ann/a.mkv" }, { tag: "words", text: "watch this later" }]
    }
    function test_a_clipboard_that_holds_no_web_address_leaves_the_field_empty(row) {
        harness.addTVs()
        harness.setClipboard(row.text)
        compare(child(openActive(), "address").text, "")
    }

    function test_what_is_no_web_address_warns_disables_play_and_return_does_nothing_data() {
        return [{ tag: "two words", text: "two words" }, { tag: "ftp", text: "ftp://example.org/a.mkv" }]
    }
    function test_what_is_no_web_address_warns_disables_play_and_return_does_nothing(row) {
        harness.addTVs()
        const window = openActive()
        typeInto(child(window, "address"), row.text)
        compare(child(window, "statusText").text, "That isn't an http or https address.")
        verify(!child(window, "play").enabled)
        keyClick(Qt.Key_Return)
        compare(harness.calls("app"), [])
        verify(window.visible)
    }

    function test_a_host_and_path_play_as_https_then_the_field_clears_and_the_window_closes() {
        harness.addTVs()
        const window = openActive()
        typeInto(child(window, "address"), "example.org/a.mpd")
        verify(child(window, "play").enabled)
        mouseClick(child(window, "play"))
        compare(harness.calls("app"), ["play(https://example.org/a.mpd)"])
        tryCompare(window, "visible", false)
        compare(harness.link.text, "")
    }

    function test_with_no_apple_tv_play_stays_off_and_return_sends_nothing() {
        const window = openActive()
        typeInto(child(window, "address"), "https://example.org/a.m3u8")
        compare(child(window, "statusText").text, "No Apple TV found yet")
        verify(!child(window, "play").enabled)
        keyClick(Qt.Key_Return)
        compare(harness.calls("app"), [])
    }

    function test_escape_closes_like_cancel_and_sends_nothing() {
        harness.addTVs()
        const window = openActive()
        typeInto(child(window, "address"), "example.org/a.m3u8")
        keyClick(Qt.Key_Escape)
        tryCompare(window, "visible", false)
        compare(harness.calls("app"), [])
        compare(harness.link.text, "example.org/a.m3u8", "Cancel keeps the text")
    }
}
