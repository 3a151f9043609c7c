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

    // Films expanded with 400 of its 1000 videos shown, Music below it; the page's Flickable.
    function openLongList() {
        harness.addShare("Films")
        harness.addShare("Music")
        harness.setScan("Films", 1000, 1000, true, 450, 550)
        const window = openFolders()
        mouseClick(child(window, "chevron"))
        tryCompare(child(window, "videoRows"), "count", 400)
        waitForRendering(window.contentItem)
        return window
    }

    function test_the_videos_scroll_with_the_page_and_only_rows_in_sight_are_made() {
        const window = openLongList()
        const page = child(window, "foldersScroll").contentItem
        const rows = child(window, "videoRows")
        const areaTop = rows.mapToItem(page.contentItem, 0, 0).y
        verify(page.contentHeight > areaTop + rows.height, "the 400 rows are part of the page")
        // The row at the page's middle wherever it stands: the one the rows' order puts there.
        function rowAtMiddle() {
            const middle = page.contentY + page.height / 2 - areaTop
            return { item: rows.childAt(20, middle), number: Math.floor(middle / rows.step) }
        }
        for (const [index, message] of [[0, "the first row"], [37, "a row near the top"], [200, "the middle row"],
                                        [399, "the last row"]]) {
            page.contentY = areaTop + (index + 0.5) * rows.step - page.height / 2
            waitForRendering(window.contentItem)
            const found = rowAtMiddle()
            verify(found.item !== null, message + ": made")
            compare(found.number, index, message + ": the page stands at it")
            compare(found.item.number, index, message + ": in its place")
            compare(found.item.fileName, "video " + index + ".mkv", message + ": its own video")
        }
        verify(rows.made < 100, "only rows in sight are made, not all 400: " + rows.made)
        child(window, "videoFilter").currentIndex = 2    // Direct; scrolled out of sight above
        tryCompare(child(window, "moreLine"), "text", "And 150 more.")
        waitForRendering(window.contentItem)
        const found = rowAtMiddle()
        compare(found.item.fileName, "video " + (450 + found.number) + ".mkv",
                "after a filter switch the rows in sight show the filtered videos")
        compare(found.item.Accessible.name, "video " + (450 + found.number) + ".mkv, Plays directly")
    }

    function test_a_control_taking_the_focus_out_of_sight_is_scrolled_into_view() {
        const window = openLongList()
        const page = child(window, "foldersScroll").contentItem
        compare(page.contentY, 0)
        const button = findChild(child(window, "folderRow-Music"), "folderMenuButton")
        button.forceActiveFocus(Qt.TabFocusReason)
        verify(button.activeFocus)
        const top = button.mapToItem(page.contentItem, 0, 0).y
        verify(top >= page.contentY && top + button.height <= page.contentY + page.height,
               "Music's menu button below the 400 rows is in sight")
        const filter = child(window, "filter-All")
        filter.forceActiveFocus(Qt.BacktabFocusReason)
        const filterTop = filter.mapToItem(page.contentItem, 0, 0).y
        verify(filterTop >= page.contentY && filterTop + filter.height <= page.contentY + page.height,
               "and back up to the filter above them")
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
