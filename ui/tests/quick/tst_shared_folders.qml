import QtQuick
import QtTest

// The Shared Folders screen over fakes: drops, the switch, renaming, expanding and the copy mark.
TestCase {
    name: "SharedFolders"
    when: windowShown

    function init() { harness.reset() }

    function child(window, name) {
        tryVerify(() => findChild(window.contentItem, name) !== null, 2000, "no item " + name)
        return findChild(window.contentItem, name)
    }

    // Clicks land where the laid out screen shows its items.
    function openFolders() {
        harness.main.section = "folders"
        const window = harness.open("main")
        child(window, "foldersScroll")
        waitForRendering(window.contentItem)
        return window
    }

    function screen(window) {
        return child(window, "detail").item
    }

    function test_a_drop_shares_its_folders_alone() {
        const window = openFolders()
        const folder = Qt.resolvedUrl("../quick")             // a folder without a trailing slash
        const file = Qt.resolvedUrl("tst_shared_folders.qml")
        verify(screen(window).handleDrop([folder, file]), "a folder among the URLs: taken")
        const path = folder.toString().replace("file://", "")
        compare(harness.calls("library"), ["addSharedFolders(" + path + ")"])

        verify(!screen(window).handleDrop([file, file]), "files alone: refused")
        compare(harness.calls("library")[1], "addSharedFolders()", "still asked, with nothing")
        verify(!screen(window).handleDrop(["https://example.com/films/"]), "only this computer's files")
    }

    function test_each_flip_sets_sharing_then_refreshes() {
        const window = openFolders()
        const toggle = child(window, "sharingSwitch")
        verify(toggle.checked)
        compare(screen(window).folders.switchTooltip, "Stop sharing folders")
        mouseClick(toggle)
        compare(harness.calls("settings"), ["setSharingEnabled(false)"])
        compare(harness.calls("app"), ["refreshShares()"])
        tryCompare(toggle, "checked", false)
        compare(screen(window).folders.switchTooltip, "Share folders")
        mouseClick(toggle)
        compare(harness.calls("settings"), ["setSharingEnabled(false)", "setSharingEnabled(true)"])
        compare(harness.calls("app"), ["refreshShares()", "refreshShares()"])
    }

    function test_rename_is_prefilled_and_cancel_records_nothing() {
        harness.addShare("Films")
        const window = openFolders()
        const row = child(window, "folderRow-Films")
        const menu = row.menu
        mouseClick(child(window, "folderMenuButton"))
        tryCompare(menu, "opened", true)
        mouseClick(menu.itemAt(2))
        const field = row.renameField
        tryCompare(row.renameDialog, "opened", true)
        compare(field.text, "Films", "the current name")
        mouseClick(row.renameCancel)
        tryCompare(row.renameDialog, "visible", false)
        compare(harness.calls("library"), [], "Cancel records nothing")

        mouseClick(child(window, "folderMenuButton"))
        tryCompare(menu, "opened", true)
        mouseClick(menu.itemAt(2))
        tryCompare(row.renameDialog, "opened", true)
        field.text = "Cinema"
        mouseClick(row.renameConfirm)
        compare(harness.calls("library"), ["renameShare(Films, Cinema)"])
    }

    function test_chevron_and_row_clicks_open_and_close_the_videos() {
        harness.addShare("Films")
        harness.setScan("Films", 0, 0, false, 0, 0)
        const window = openFolders()
        const chevron = child(window, "chevron")
        const loader = child(window, "videoListLoader")
        verify(!loader.active)
        compare(chevron.tooltip, "Show videos")
        mouseClick(chevron)
        tryCompare(loader, "active", true)
        waitForRendering(window.contentItem)
        compare(chevron.tooltip, "Hide videos")
        tryCompare(chevron, "rotation", 90)
        compare(child(window, "emptyText").text, "Checking\u2026", "a running scan without videos")
        mouseClick(child(window, "folderName"))
        tryCompare(loader, "active", false)
        mouseClick(child(window, "folderName"))
        tryCompare(loader, "active", true)
    }

    function test_the_list_caps_and_filters() {
        harness.addShare("Films")
        harness.setScan("Films", 1000, 1000, true, 450, 550)
        const window = openFolders()
        mouseClick(child(window, "chevron"))
        tryCompare(child(window, "moreLine"), "text", "And 600 more.")
        waitForRendering(window.contentItem)
        compare(child(window, "videoRows").count, 400)
        mouseClick(child(window, "filter-Transcoded"))
        tryCompare(child(window, "moreLine"), "text", "And 50 more.")
        mouseClick(child(window, "filter-Direct"))
        tryCompare(child(window, "moreLine"), "text", "And 150 more.")
        verify(findChild(window.contentItem, "scanCounts").visible)
    }

    function test_the_copy_mark_turns_back_from_the_first_click() {
        harness.setServer(8790, "")
        harness.setShareStatus("waiting")
        const window = openFolders()
        const row = child(window, "statusRow")
        tryCompare(row, "visible", true)
        const copy = findChild(row, "copyButton")
        compare(copy.symbol, "doc.on.doc")
        mouseClick(copy)
        compare(harness.clipboardText(), "http://studio.local:8790")
        compare(copy.symbol, "checkmark")
        harness.advanceClock(1000)
        mouseClick(copy)
        compare(copy.symbol, "checkmark")
        harness.advanceClock(499)
        compare(copy.symbol, "checkmark", "1.499 s after the first click")
        harness.advanceClock(1)
        compare(copy.symbol, "doc.on.doc", "1.5 s after the first click: the second does not put it off")
        harness.advanceClock(1000)
        compare(copy.symbol, "doc.on.doc")
        compare(harness.calls("clipboard").length, 2)
    }

    function test_menu_items_and_the_browser_link_reach_their_ports() {
        harness.setServer(8790, "")
        harness.setShareStatus("shared")
        harness.addShare("Films")
        const window = openFolders()
        const row = child(window, "folderRow-Films")
        for (const index of [0, 1, 4]) {
            mouseClick(child(window, "folderMenuButton"))
            tryCompare(row.menu, "opened", true)
            mouseClick(row.menu.itemAt(index))
            tryCompare(row.menu, "visible", false)
        }
        compare(harness.calls("revealer"), ["reveal(/srv/Films)"], "Show in File Manager")
        compare(harness.calls("library"), ["startScan(Films)", "removeShare(Films)"], "Check Again, then Stop Sharing")
        mouseClick(findChild(child(window, "statusRow"), "browserButton"))
        compare(harness.calls("opener"), ["open(http://studio.local:8790)"])
    }
}
