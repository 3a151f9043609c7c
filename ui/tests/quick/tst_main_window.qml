import QtQuick
import QtTest

// The main window over fakes: the footer, the badges, the sections, the menu's keys and,
// without a tray, the tray panel's choices in the menu.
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

    function menuTitles(bar) {
        const titles = []
        for (let i = 0; i < bar.count; ++i) titles.push(bar.menuAt(i).title)
        return titles
    }

    // The items a menu shows when opened, as [text, checked].
    function shownItems(menu) {
        menu.open()
        tryVerify(() => menu.opened)
        const items = []
        for (let i = 0; i < menu.count; ++i) {
            const item = menu.itemAt(i)
            if (item.visible && item.height > 0) items.push([item.text, item.checked])
        }
        menu.close()
        tryVerify(() => !menu.visible)
        return items
    }

    function test_without_a_tray_the_menu_offers_the_panels_tv_choice_and_update() {
        harness.setUpdatesAvailable(true)
        harness.setTwoTVs("")
        harness.setUpdates("1.5", "1.6")
        const window = harness.open("main")
        compare(menuTitles(window.menuBar), ["&File", "&Apple TV", "&Help"])
        const tvs = window.menuBar.menuAt(1)
        compare(shownItems(tvs), [["Den", false], ["Loft", false]], "no “Choose…” in a menu")
        tvs.itemAt(2).triggered()
        compare(harness.calls("app"), ["selectTV(10.0.0.6:8080)"])
        harness.setTwoTVs("Loft")
        compare(shownItems(tvs), [["Den", false], ["Loft", true]])
        tvs.itemAt(2).triggered()
        compare(harness.calls("app"), ["selectTV(10.0.0.6:8080)"], "the chosen TV again changes nothing")
        compare(shownItems(tvs), [["Den", false], ["Loft", true]], "and stays checked")

        const help = window.menuBar.menuAt(2)
        compare(shownItems(help).map(item => item[0]), ["Check for Updates…", "Version 1.5 is ready — Restart"])
        help.itemAt(1).triggered()
        compare(harness.calls("updates"), ["installUpdateNow()"])
        harness.setUpdates("", "")
        compare(shownItems(help).map(item => item[0]), ["Check for Updates…"])
    }

    function test_without_tvs_the_tv_menu_says_why() {
        const window = harness.open("main")
        const tvs = window.menuBar.menuAt(1)
        compare(tvs.title, "&Apple TV")
        compare(shownItems(tvs), [["No Apple TV found yet", false]])
        verify(!tvs.itemAt(0).enabled)
    }

    function test_with_a_tray_the_menu_keeps_only_its_own_commands() {
        harness.setTrayIcon(true)
        harness.setUpdatesAvailable(true)
        harness.setUpdates("1.5", "")
        const window = harness.open("main")
        compare(menuTitles(window.menuBar), ["&File", "&Help"])
        compare(shownItems(window.menuBar.menuAt(1)).map(item => item[0]), ["Check for Updates…"])
    }
}
