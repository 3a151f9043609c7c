import QtQuick
import QtTest

// The Locations screen and its sheets over fakes: clicks, keys and the model's answers.
TestCase {
    name: "Locations"
    when: windowShown

    property var window: null

    function init() {
        harness.reset()
    }

    function openScreen(tvChosen) {
        if (tvChosen !== undefined) harness.knowTV(tvChosen)
        window = harness.open("main")
        // Tall enough that the whole screen is in view: clicks land only on what shows.
        window.height = 1400
        window.main.section = "locations"
        window.requestActivate()
        tryCompare(window, "active", true)
        child("serversHeading")
        return window
    }
    function child(name) {
        tryVerify(() => findChild(window, name) !== null, 2000, "no item " + name)
        const item = findChild(window, name)
        if (item instanceof Item) waitForItemPolished(item)
        return item
    }
    function shown(name) {
        const item = findChild(window, name)
        if (!item) return false
        for (let at = item; at; at = at.parent) if (!at.visible) return false
        return true
    }
    function typeInto(field, text) {
        field.forceActiveFocus()
        for (const c of text) keyClick(c)
    }
    function openAddLocation() {
        mouseClick(child("headerAddLocation"))
        tryVerify(() => child("addLocationSheet").opened)
    }

    function test_without_a_tv_the_add_buttons_are_off_and_no_other_section_shows() {
        openScreen()
        compare(child("serversHeading").text, "On the Apple TV")
        verify(!child("headerAddLocation").enabled)
        verify(!child("headerAddStream").enabled)
        verify(!shown("refresh"))
        verify(shown("chooseTV"))
        verify(!shown("streamsSection"))
        verify(!shown("subtitlesSection"))
        compare(harness.calls("locations"), [])
    }

    function test_a_load_runs_when_a_tv_is_chosen_and_again_when_it_changes() {
        openScreen(false)
        compare(harness.calls("locations"), [])
        harness.chooseTV("10.0.0.5:8080")
        compare(harness.calls("locations"), ["refreshLocations(10.0.0.5:8080)"])
        compare(child("serversHeading").text, "On Living Room")
        harness.chooseTV("10.0.0.6:8080")
        compare(harness.calls("locations"), ["refreshLocations(10.0.0.5:8080)", "refreshLocations(10.0.0.6:8080)"])
        mouseClick(child("refresh"))
        compare(harness.calls("locations").length, 3)
    }

    function test_add_location_always_starts_from_a_fresh_draft() {
        openScreen(true)
        openAddLocation()
        typeInto(child("addressField"), "nas")
        compare(harness.locationDraft().address, "nas")
        mouseClick(child("cancel"))
        tryVerify(() => !child("addLocationSheet").opened)
        openAddLocation()
        compare(harness.locationDraft().address, "")
        compare(child("addressField").text, "")
        compare(harness.locationKind(), "smb")
    }

    function test_type_picker_clears_the_port_but_a_typed_address_that_switches_the_kind_keeps_it() {
        openScreen(true)
        openAddLocation()
        typeInto(child("portField"), "4450")
        compare(harness.locationDraft().port, "4450")
        const kinds = child("kind")
        kinds.activated(4)   // FTP
        compare(harness.locationKind(), "ftp")
        compare(harness.locationDraft().port, "", "the picker empties the port")
        compare(child("portField").text, "")

        kinds.activated(6)   // SFTP
        typeInto(child("portField"), "2222")
        typeInto(child("addressField"), "https://nas")
        compare(harness.locationKind(), "http", "the address switched the kind")
        compare(harness.locationDraft().port, "2222", "and kept the port")
    }

    function test_guest_hides_the_credentials_and_the_draft_keeps_them() {
        openScreen(true)
        openAddLocation()
        typeInto(child("usernameField"), "anna")
        typeInto(child("passwordField"), "pw")
        mouseClick(child("access").button(1))
        verify(harness.locationDraft().guest)
        verify(!shown("credentials"))
        verify(!shown("credentialWarning"))
        compare(harness.locationDraft().username, "anna")
        compare(harness.locationDraft().password, "pw")
        mouseClick(child("access").button(0))
        verify(shown("credentials"))
        compare(child("usernameField").text, "anna")
    }

    function test_requests_need_a_tv_and_a_complete_draft() {
        openScreen(true)
        openAddLocation()
        verify(!child("test").enabled)
        verify(!child("add").enabled)
        typeInto(child("addressField"), "   ")
        verify(!child("add").enabled, "an address of spaces")
        typeInto(child("addressField"), "nas")
        verify(child("add").enabled)
        compare(child("add").text, "Add to Living Room")
        mouseClick(child("test"))
        compare(harness.calls("locations").filter(c => c.startsWith("submitLocation")),
                ["submitLocation(10.0.0.5:8080, test, )"])
        harness.chooseTV("")
        verify(!child("add").enabled)
        compare(child("add").text, "Add to Apple TV")
    }

    function test_a_result_goes_with_the_next_edit() {
        openScreen(true)
        openAddLocation()
        typeInto(child("addressField"), "nas")
        harness.setLocationPhase("tested", "Connected.")
        compare(child("result").text, "Connected.")
        verify(child("result").success)
        typeInto(child("nameField"), "N")
        compare(child("result").text, "")
    }

    function test_trust_repeats_the_last_request_with_the_fingerprint() {
        openScreen(true)
        openAddLocation()
        typeInto(child("addressField"), "nas")
        for (const kind of ["test", "add"]) {
            harness.clearCalls()
            mouseClick(child(kind))
            harness.askTrust(false, "AB:CD")
            tryVerify(() => child("trustAlert").opened)
            compare(child("trustTitle").text, "Trust This Server?")
            verify(child("trustMessage").text.endsWith("\n\nSHA-256: AB:CD"))
            mouseClick(child("trust"))
            tryVerify(() => !child("trustAlert").opened)
            compare(harness.calls("locations").filter(c => c.startsWith("submitLocation")),
                    ["submitLocation(10.0.0.5:8080, " + kind + ", )", "submitLocation(10.0.0.5:8080, " + kind + ", AB:CD)"])
        }
    }

    function test_a_trust_question_without_a_fingerprint_offers_only_cancel() {
        openScreen(true)
        openAddLocation()
        harness.askTrust(true, "")
        tryVerify(() => child("trustAlert").opened)
        compare(child("trustTitle").text, "Trust This Server's Key?")
        verify(!shown("trust"))
        mouseClick(child("trustCancel"))
        tryVerify(() => !child("trustAlert").opened)
        compare(harness.calls("locations").filter(c => c.startsWith("submitLocation")), [])
    }

    function test_copy_key_puts_exactly_the_shown_line_on_the_clipboard() {
        openScreen(true)
        openAddLocation()
        child("kind").activated(6)   // SFTP
        mouseClick(child("deviceKey"))
        verify(shown("keyWaiting"))
        verify(harness.calls("locations").indexOf("loadDeviceKey(10.0.0.5:8080)") >= 0)
        const line = "ssh-ed25519 AAAAC3Nza velmora@tv"
        harness.setDeviceKeyLine(line)
        verify(!shown("keyWaiting"))
        compare(child("keyLine").text, line)
        mouseClick(child("copyKey"))
        compare(harness.calls("clipboard"), ["setText(" + line + ")"])
        compare(harness.clipboardText(), line)
    }

    function test_typing_an_address_key_by_key_keeps_the_text_and_the_cursor_at_its_end() {
        openScreen(true)
        openAddLocation()
        child("kind").activated(6)   // SFTP
        const field = child("addressField")
        const typed = "https://media.example.com/films/archive/"
        compare(typed.length, 40)
        field.forceActiveFocus()
        for (let i = 0; i < typed.length; ++i) {
            keyClick(typed[i])
            compare(field.text, typed.slice(0, i + 1))
            compare(field.cursorPosition, i + 1)
        }
        compare(harness.locationDraft().address, typed)
        compare(harness.locationKind(), "http", "the https address absorbed the SFTP kind")
    }

    function test_an_absorbed_address_is_rewritten_with_the_cursor_at_its_end() {
        openScreen(true)
        openAddLocation()
        const field = child("addressField")
        field.forceActiveFocus()
        field.insert(0, "smb://me:pw@nas:4450/Movie")
        field.textEdited()
        keyClick("s")
        compare(field.text, "smb://nas/Movies")
        compare(field.cursorPosition, field.text.length)
        compare(harness.locationDraft().username, "me")
        compare(harness.locationDraft().port, "4450")
        compare(child("usernameField").text, "me")
    }

    function test_a_stream_that_needs_a_sign_in_reveals_it_first_and_fails_red_second() {
        openScreen(true)
        mouseClick(child("headerAddStream"))
        tryVerify(() => child("addStreamSheet").opened)
        verify(!shown("streamSignIn"))
        typeInto(child("streamAddressField"), "https://tv/live.m3u8")
        mouseClick(child("streamTest"))
        harness.answerStreamNeedsSignIn("The server wants a sign-in.")
        verify(shown("streamSignIn"))
        compare(child("streamResult").text, "", "the first time is no error")
        mouseClick(child("streamTest"))
        harness.answerStreamNeedsSignIn("The server wants a sign-in.")
        compare(child("streamResult").text, "The server wants a sign-in.")
        verify(!child("streamResult").success)
        compare(harness.calls("locations").filter(c => c.startsWith("submitStream")),
                ["submitStream(10.0.0.5:8080, test)", "submitStream(10.0.0.5:8080, test)"])
    }

    function test_the_stream_type_switch_changes_the_texts_and_keeps_the_values() {
        openScreen(true)
        waitForRendering(window.contentItem)
        mouseClick(child("emptyAddTvheadend"))
        tryVerify(() => child("addStreamSheet").opened)
        compare(child("addStreamSheet").title, "Add a Tvheadend Server")
        verify(shown("streamSignIn"))
        typeInto(child("streamAddressField"), "tv headend")
        verify(!child("streamAdd").enabled, "a space inside")
        mouseClick(child("streamType").button(0))
        compare(child("addStreamSheet").title, "Add a Stream")
        compare(child("streamAddressField").text, "tv headend")
        verify(!shown("streamSignIn"))
    }

    function test_a_pin_prompt_shows_over_the_open_sheet_or_else_over_the_screen() {
        openScreen(true)
        const pin = child("detail").item.pinSheet
        const locations = harness.locations
        harness.raiseLocationsPrompt(true)
        compare(locations.promptOwner, "screen")
        tryCompare(pin, "opened", true)
        harness.raiseLocationsPrompt(false)
        compare(locations.promptOwner, "")
        tryCompare(pin, "visible", false)
        waitForRendering(window.contentItem)

        const opens = [["headerAddLocation", "addLocation", "cancel"],
                       ["headerAddStream", "addStream", "streamCancel"],
                       ["editAccount", "subtitles", "subtitlesCancel"]]
        harness.setAccount(true)
        for (const [button, owner, cancel] of opens) {
            mouseClick(child(button))
            tryVerify(() => findChild(window, cancel).visible, 2000, owner + " did not open: " + harness.calls("locations"))
            harness.raiseLocationsPrompt(true)
            tryCompare(locations, "promptOwner", owner)
            tryCompare(pin, "opened", true)
            verify(findChild(window, cancel).visible, "the sheet stays under the prompt")
            harness.raiseLocationsPrompt(false)
            tryCompare(pin, "visible", false)
            verify(findChild(window, cancel).visible, "the prompt going away leaves the sheet")
            waitForRendering(window.contentItem)
            mouseClick(child(cancel))
            tryVerify(() => !shown(cancel))
            waitForRendering(window.contentItem)
        }
    }

    function test_account_card_and_sign_out() {
        openScreen(true)
        harness.setAccount(true)
        compare(child("accountTitle").text, "Signed in as ana")
        waitForRendering(window.contentItem)
        mouseClick(child("signOut"))
        compare(harness.calls("locations").filter(c => c.startsWith("saveSubtitlesAccount")),
                ["saveSubtitlesAccount(, 10.0.0.5:8080)"])
        harness.setAccount(false)
        compare(child("accountTitle").text, "No account")
        verify(!shown("signOut"))
        compare(child("editAccount").text, "Sign In…")
    }

    function test_escape_closes_a_sheet_and_its_flag_goes_false() {
        openScreen(true)
        openAddLocation()
        keyClick(Qt.Key_Escape)
        tryVerify(() => !child("addLocationSheet").opened)
        verify(!harness.locations.isAdding)
    }

    function test_a_long_list_makes_only_the_rows_in_sight_and_reaches_its_end() {
        openScreen(true)
        window.height = 700
        harness.setLocationLists(200, 200)
        const servers = child("serverRows")
        const streams = child("streamRows")
        // Rows are made by the lists, outside the window's object tree.
        const row = (list, name) => findChild(list, "row-" + name)
        tryVerify(() => row(servers, "Server 0") !== null)
        const firstRow = row(servers, "Server 0")
        compare(firstRow.Accessible.name, "Server 0, anna · nas0.local, SMB")
        verify(firstRow.divider)
        verify(servers.made + streams.made < 40, servers.made + streams.made + " of 400 rows made at the top")
        verify(row(streams, "Stream 199") === null, "a row far below is not made")
        const page = servers.page
        waitForRendering(window.contentItem)
        page.contentY = page.contentHeight - page.height
        tryVerify(() => row(streams, "Stream 199") !== null)
        const last = row(streams, "Stream 199")
        verify(!last.divider, "no divider under the last row")
        verify(row(streams, "Stream 198").divider)
        // The last row sits where the page puts it, 199 rows below the list's top.
        compare(last.mapToItem(page.contentItem, 0, 0).y, streams.mapToItem(page.contentItem, 0, 0).y + 199 * 54)
        verify(shown("subtitlesSection"))
        verify(servers.made + streams.made < 80, servers.made + streams.made + " of 400 rows made at the end")
        waitForRendering(window.contentItem)
        compare(page.contentY, page.contentHeight - page.height, "the page stays where it was scrolled")
    }
}
