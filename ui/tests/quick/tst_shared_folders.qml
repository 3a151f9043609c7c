import QtQuick
import QtTest

// The Shared Folders screen over fakes: drops, the switch, renaming, expanding, the copy mark,
// and the video rows by keyboard.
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

    // The video row holding the keyboard focus, or null.
    function focusedRow(window) {
        const item = window.activeFocusItem
        return item && item.number !== undefined && item.fileName !== undefined ? item : null
    }

    // The row numbered `number` has the keyboard focus, shows the video named and its ring,
    // and stands in the page's sight.
    function verifyFocusOn(window, number, fileName, message) {
        const row = focusedRow(window)
        verify(row !== null, message + ": a video row has the focus, not " + window.activeFocusItem)
        compare(row.number, number, message + ": its number")
        compare(row.fileName, fileName, message + ": its video")
        verify(row.border.width > 0, message + ": its ring")
        const page = child(window, "foldersScroll").contentItem
        const top = row.mapToItem(page.contentItem, 0, 0).y
        verify(top >= page.contentY && top + row.height <= page.contentY + page.height,
               message + ": in sight, " + top + " in " + page.contentY + "+" + page.height)
    }

    function test_the_videos_are_one_tab_stop_between_the_filter_and_the_next_folder() {
        const window = openLongList()
        child(window, "filter-Direct").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab)
        verifyFocusOn(window, 0, "video 0.mkv", "Tab from the filter")
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        verifyFocusOn(window, 2, "video 2.mkv", "two rows down")
        keyClick(Qt.Key_Tab)
        const music = child(window, "folderRow-Music")
        verify(window.activeFocusItem !== null && music.contains(music.mapFromItem(window.activeFocusItem, 0, 0)),
               "Tab leaves the 400 rows for the next folder, not " + window.activeFocusItem)
        keyClick(Qt.Key_Backtab)
        verifyFocusOn(window, 2, "video 2.mkv", "Shift+Tab comes back to the same row")
        keyClick(Qt.Key_Backtab)
        compare(window.activeFocusItem, child(window, "filter-Direct"), "and leaves it for the filter")

        const row = child(window, "video-video 5.mkv")
        mouseClick(row)
        compare(focusedRow(window), row, "a click puts the focus on its row")
        compare(row.border.width, 0, "without a ring")
        keyClick(Qt.Key_Down)
        verifyFocusOn(window, 6, "video 6.mkv", "the keys go on from the row clicked, ring shown")
    }

    function test_closing_the_folder_under_the_focus_leaves_it_on_the_chevron() {
        const window = openLongList()
        child(window, "filter-Direct").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab)
        keyClick(Qt.Key_Down)
        verifyFocusOn(window, 1, "video 1.mkv", "in the list")
        const films = child(window, "folderRow-Films")
        // A click on the folder's line, as a pointer or a screen reader's press would.
        mouseClick(findChild(films, "folderName"))
        tryCompare(findChild(films, "videoListLoader"), "active", false)
        compare(window.activeFocusItem, findChild(films, "chevron"), "the focus stays with the folder")
        keyClick(Qt.Key_Space)
        tryCompare(findChild(films, "videoListLoader"), "active", true)
        compare(window.activeFocusItem, findChild(films, "chevron"), "opening again keeps it there")
    }

    function test_the_keys_move_the_focus_past_the_reused_slots_and_the_page_follows() {
        const window = openLongList()
        const rows = child(window, "videoRows")
        rows.forceActiveFocus(Qt.TabFocusReason)
        verifyFocusOn(window, 0, "video 0.mkv", "the list's first row")
        for (let number = 1; number <= 200; ++number) {
            keyClick(Qt.Key_Down)
            verifyFocusOn(window, number, "video " + number + ".mkv", "Down to " + number)
        }
        for (let number = 199; number >= 0; --number) {
            keyClick(Qt.Key_Up)
            verifyFocusOn(window, number, "video " + number + ".mkv", "Up to " + number)
        }
        verify(rows.made < 100, "the slots are reused, not made per row: " + rows.made)

        const page = child(window, "foldersScroll").contentItem
        const pageRows = Math.floor(page.height / rows.step) - 1
        for (const [key, number, message] of [[Qt.Key_Up, 0, "Up at the first row stays"],
                                              [Qt.Key_End, 399, "End: the last row"],
                                              [Qt.Key_Down, 399, "Down at the last row stays"],
                                              [Qt.Key_PageUp, 399 - pageRows, "Page Up: a page of rows up"],
                                              [Qt.Key_Home, 0, "Home: the first row"],
                                              [Qt.Key_PageDown, pageRows, "Page Down: a page of rows down"]]) {
            keyClick(key)
            verifyFocusOn(window, number, "video " + number + ".mkv", message)
        }

        // The page scrolled away by the wheel: the focus stays with the list, and the next
        // key brings its row back into sight.
        page.contentY = rows.mapToItem(page.contentItem, 0, 0).y + 300 * rows.step
        waitForRendering(window.contentItem)
        verify(rows.activeFocus, "the list keeps the focus while its row is out of sight")
        verify(focusedRow(window) === null, "no slot showing another row holds it")
        keyClick(Qt.Key_Down)
        verifyFocusOn(window, pageRows + 1, "video " + (pageRows + 1) + ".mkv", "Down after the page scrolled away")
    }

    function test_the_focus_keeps_its_video_through_filter_switches() {
        const window = openLongList()
        const rows = child(window, "videoRows")
        const filter = child(window, "videoFilter")
        rows.forceActiveFocus(Qt.TabFocusReason)
        for (let number = 0; number < 200; ++number) keyClick(Qt.Key_Down)
        verifyFocusOn(window, 200, "video 200.mkv", "All, row 200")
        // Videos 0 to 449 transcode, 450 to 999 play directly; All and Transcoded show their
        // first 400, Direct videos 450 to 849.
        for (const [index, keys, number, fileName, message] of [
                [1, 0, 200, "video 200.mkv", "Transcoded still lists it: the same video"],
                [2, 0, 0, "video 450.mkv", "Direct doesn't: the direct video nearest to it"],
                [0, 3, 399, "video 399.mkv", "All lists only the first 400: the nearest of those"],
                [1, 0, 399, "video 399.mkv", "Transcoded lists it: the same video"]]) {
            filter.currentIndex = index
            verifyFocusOn(window, number, fileName, message)
            for (let key = 0; key < keys; ++key) keyClick(Qt.Key_Down)
        }
        compare(focusedRow(window).Accessible.name, "video 399.mkv, Transcoded")
    }

    function test_the_focus_moves_to_a_neighbour_when_its_video_leaves() {
        harness.addShare("Films")
        harness.setScan("Films", 10, 10, true, 0, 10)
        const window = openFolders()
        mouseClick(child(window, "chevron"))
        const rows = child(window, "videoRows")
        tryCompare(rows, "count", 10)
        waitForRendering(window.contentItem)
        rows.forceActiveFocus(Qt.TabFocusReason)
        for (let key = 0; key < 5; ++key) keyClick(Qt.Key_Down)
        verifyFocusOn(window, 5, "video 5.mkv", "row 5")
        // Each row: the index of the video taken out of the scan, keys pressed before, then the focus.
        for (const [index, key, number, fileName, message] of [
                [2, null, 4, "video 5.mkv", "a video above leaves: the focus stays on its video, a row up"],
                [4, null, 4, "video 6.mkv", "the focused video leaves: the next one in its place"],
                [7, Qt.Key_End, 6, "video 8.mkv", "the focused last video leaves: the one before it"]]) {
            if (key !== null) keyClick(key)
            harness.removeVideo("Films", index)
            tryCompare(rows, "count", rows.count)
            verifyFocusOn(window, number, fileName, message)
        }
        harness.setScan("Films", 0, 0, true, 0, 0)
        tryCompare(rows, "count", 0)
        compare(window.activeFocusItem, child(window, "filter-All"), "no video left: the filter has the focus")
    }

    function test_the_menu_key_opens_the_menu_of_the_focused_row() {
        const window = openLongList()
        const rows = child(window, "videoRows")
        const menu = rows.menu
        rows.forceActiveFocus(Qt.TabFocusReason)
        for (let key = 0; key < 30; ++key) keyClick(Qt.Key_Down)
        for (const [key, modifiers, message] of [[Qt.Key_Menu, Qt.NoModifier, "the Menu key"],
                                                 [Qt.Key_F10, Qt.ShiftModifier, "Shift+F10"],
                                                 [Qt.Key_Return, Qt.NoModifier, "Return"],
                                                 [Qt.Key_Enter, Qt.KeypadModifier, "Enter"]]) {
            keyClick(key, modifiers)
            tryCompare(menu, "opened", true, 1000, message + " opens the menu")
            compare(menu.number, 30, message + ": for the focused row")
            const rowTop = 30 * rows.step
            verify(menu.y <= rowTop + rows.step && menu.y + menu.height >= rowTop, message + ": at the row")
            keyClick(Qt.Key_Escape)
            tryCompare(menu, "visible", false)
            verifyFocusOn(window, 30, "video 30.mkv", message + ", then Escape: the focus is back on the row")
        }
        keyClick(Qt.Key_F10)
        verify(!menu.visible, "F10 without Shift is not the menu's")
        compare(harness.calls("revealer"), [], "nothing revealed by opening and closing")

        keyClick(Qt.Key_Menu)
        tryCompare(menu, "opened", true)
        keyClick(Qt.Key_Return)
        tryCompare(menu, "visible", false)
        compare(harness.calls("revealer"), ["reveal(/srv/Films/video 30.mkv)"], "Return runs Show in File Manager")
        verifyFocusOn(window, 30, "video 30.mkv", "after the action")

        focusedRow(window).Accessible.pressAction()
        tryCompare(menu, "opened", true, 1000, "a screen reader's press opens the menu")
        compare(menu.number, 30)
        keyClick(Qt.Key_Escape)
        tryCompare(menu, "visible", false)

        const row = child(window, "video-video 28.mkv")
        mouseClick(row, 40, row.height / 2, Qt.RightButton)
        tryCompare(menu, "opened", true, 1000, "a right click opens it")
        compare(menu.number, 28, "for the row clicked")
        keyClick(Qt.Key_Escape)
        tryCompare(menu, "visible", false)
        verifyFocusOn(window, 28, "video 28.mkv", "the row clicked is the focused one")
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
