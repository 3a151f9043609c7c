import QtQuick
import QtTest

// The main window over fakes: the footer, the badges, the sections and the menu's keys.
TestCase {
    name: "MainWindow"
    when: windowShown

    function init() { harness.reset() }

    // Waits for the item: list rows are made when the list is first laid out.
    function child(window, name) {
        tryVerify(() => findChild(window.contentItem, name) !== null, 2000, "no item " + name)
        return findChild(window.contentItem, name)
    }

    function test_footer_online_then_stopped() {
        harness.setServer(8790, "")
        const window = harness.open("main")
        tryCompare(child(window, "status"), "text", "Local Server Online")
        compare(child(window, "address").text, "studio.local · port 8790")
        verify(child(window, "address").visible)
        verify(!child(window, "tryAgain").visible)
        verify(!child(window, "devices").visible, "no clients: no count")
        verify(child(window, "statusDot").item.pulsing)

        harness.setClients(2)
        verify(child(window, "devices").visible)

        harness.setServer(0, "Ports 8790–8799 are all in use.")
        compare(child(window, "status").text, "Server stopped")
        compare(child(window, "error").text, "Ports 8790–8799 are all in use.")
        verify(!child(window, "address").visible)
        verify(!child(window, "statusDot").item.pulsing, "a still red dot")
    }

    function test_each_try_again_press_starts_the_server_once() {
        harness.setServer(0, "Can't listen.")
        const window = harness.open("main")
        const button = child(window, "tryAgain")
        tryCompare(button, "visible", true)
        mouseClick(button)
        compare(harness.calls("app"), ["startServer()"])
        mouseClick(button)
        compare(harness.calls("app"), ["startServer()", "startServer()"])
    }

    function test_both_error_and_port_show_the_error() {
        harness.setServer(8790, "Can't renew.")
        const window = harness.open("main")
        tryCompare(child(window, "error"), "visible", true)
        verify(!child(window, "address").visible)
        compare(child(window, "status").text, "Local Server Online")
    }

    function test_badges_show_playing_and_active_transcodes() {
        const window = harness.open("main")
        const play = child(window, "badge-play")
        const transcoding = child(window, "badge-transcoding")
        verify(!play.visible)
        harness.setPlaying(false)
        verify(!child(window, "badge-play").visible, "preparing: no badge")
        harness.setPlaying(true)
        tryCompare(child(window, "badge-play"), "visible", true)
        compare(child(window, "badge-play").text, "1")
        harness.setActiveTranscodes(3)
        tryCompare(child(window, "badge-transcoding"), "text", "3")
        harness.setActiveTranscodes(0)
        tryCompare(child(window, "badge-transcoding"), "visible", false)
    }

    function test_clicks_choose_sections_and_empty_space_keeps_the_choice() {
        const window = harness.open("main")
        mouseClick(child(window, "section-folders"))
        compare(harness.main.section, "folders")
        const list = child(window, "sections")
        mouseClick(list, list.width / 2, list.height - 4)
        compare(harness.main.section, "folders")
        mouseClick(child(window, "section-transcoding"))
        compare(harness.main.section, "transcoding")
    }

    function test_start_opens_the_stored_section() {
        harness.main.section = "locations"
        const window = harness.open("main")
        tryCompare(child(window, "detail"), "status", Loader.Ready)
        compare(child(window, "detail").item.Accessible.name, "Locations")
    }
}
