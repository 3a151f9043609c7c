import QtQuick
import QtTest

// The Transcoding screen over fakes: each state's Stop and Preview, and clearing the cache.
TestCase {
    name: "Transcoding"
    when: windowShown

    function init() { harness.reset() }

    function child(item, name) {
        tryVerify(() => findChild(item, name) !== null, 2000, "no item " + name)
        return findChild(item, name)
    }

    function openTranscoding() {
        harness.main.section = "transcoding"
        const window = harness.open("main")
        child(window.contentItem, "transcodingScroll")
        waitForRendering(window.contentItem)
        return window
    }

    function test_stop_and_preview_per_state() {
        harness.setServer(8790, "")
        harness.setSessions(["idle", "encoding", "paused", "finished", "failed"])
        const window = openTranscoding()
        const rows = [["idle", false], ["encoding", true], ["paused", true], ["finished", false], ["failed", false]]
        for (const [state, stops] of rows) {
            const card = child(window.contentItem, "session-s-" + state)
            compare(findChild(card, "stopButton").enabled, stops, state)
            verify(findChild(card, "previewButton").visible, state + ": Preview with a server port")
        }
        const failed = child(window.contentItem, "session-s-failed")
        compare(findChild(failed, "stateBadge").text, "Failed")
        verify(findChild(failed, "failure").visible)
        mouseClick(findChild(child(window.contentItem, "session-s-encoding"), "stopButton"))
        compare(harness.calls("app"), ["stopTranscode(s-encoding)"])
        mouseClick(findChild(child(window.contentItem, "session-s-encoding"), "showSourceButton"))
        compare(harness.calls("revealer"), ["reveal(/films/encoding.mkv)"])

        harness.setServer(0, "")
        tryCompare(findChild(child(window.contentItem, "session-s-idle"), "previewButton"), "visible", false)
    }

    function test_clear_cache_asks_then_clears() {
        const window = openTranscoding()
        const button = child(window.contentItem, "clearCache")
        verify(!button.enabled, "an empty cache and no session")
        harness.setCacheBytes(12300000)
        tryCompare(button, "enabled", true)
        compare(child(window.contentItem, "cacheText").text, "Segment cache: 12 MB of 20 GB")
        mouseClick(button)
        const footer = child(window.contentItem, "cacheFooter")
        const dialog = footer.dialog
        tryCompare(dialog, "opened", true)
        compare(harness.calls("app"), [], "nothing before the confirmation")
        mouseClick(footer.confirmButton)
        compare(harness.calls("app"), ["clearCache()"])
        tryCompare(dialog, "visible", false)
    }

    function test_no_session_shows_the_empty_card() {
        const window = openTranscoding()
        verify(child(window.contentItem, "noSessions").visible)
        verify(child(window.contentItem, "ffmpegSearching").visible, "before the first search ends")
    }
}
