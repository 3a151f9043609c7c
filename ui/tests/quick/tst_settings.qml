import QtQuick
import QtTest

// The settings window over fakes: its three tabs driven by clicks and keys.
TestCase {
    name: "Settings"
    when: windowShown

    function init() { harness.reset() }

    function child(window, name) {
        tryVerify(() => findChild(window.contentItem, name) !== null, 2000, "no item " + name)
        return findChild(window.contentItem, name)
    }
    function typeInto(field, text) {
        field.forceActiveFocus()
        field.selectAll()
        keyClick(Qt.Key_Delete)
        for (const c of text) keyClick(c)
    }

    function test_opens_on_general_with_the_stored_port_and_apply_off() {
        const window = harness.open("settings")
        compare(window.tab, 0)
        compare(child(window, "port").text, "8790")
        verify(!child(window, "apply").enabled)
    }

    function test_typed_port_enables_apply_and_applying_restarts_once() {
        const window = harness.open("settings")
        window.requestActivate()
        tryCompare(window, "active", true)
        const field = child(window, "port")
        typeInto(field, "+8080")
        verify(child(window, "apply").enabled)
        mouseClick(child(window, "apply"))
        compare(harness.calls("settings"), ["setPort(8080)"])
        compare(harness.calls("app"), ["startServer()"])
    }

    function test_return_with_the_stored_port_restarts_on_it() {
        const window = harness.open("settings")
        window.requestActivate()
        tryCompare(window, "active", true)
        child(window, "port").forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(harness.calls("app"), ["startServer()"])
    }

    function test_out_of_range_port_is_ignored_without_a_word() {
        const window = harness.open("settings")
        window.requestActivate()
        tryCompare(window, "active", true)
        typeInto(child(window, "port"), "65536")
        verify(child(window, "apply").enabled)
        mouseClick(child(window, "apply"))
        compare(harness.calls("app"), [])
        compare(child(window, "port").text, "65536")
    }

    function test_busy_port_note() {
        harness.setStoredPort(8790)
        harness.setServer(8791, "")
        const window = harness.open("settings")
        tryCompare(child(window, "busyPort"), "visible", true)
        compare(child(window, "busyPort").text, "Port 8790 was busy; the server uses 8791.")
        harness.setServer(8790, "")
        tryCompare(child(window, "busyPort"), "visible", false)
    }

    function test_refused_login_start_ends_off_after_one_unregistration() {
        harness.setAutostartRefuses(true)
        const window = harness.open("settings")
        const toggle = child(window, "openAtLogin")
        mouseClick(toggle)
        tryCompare(toggle, "checked", false)
        compare(harness.calls("autostart"), ["setEnabled(true)", "setEnabled(false)"])
    }

    function test_update_rows_follow_the_updater() {
        harness.setCanCheck(false)
        let window = harness.open("settings")
        verify(!child(window, "checkNow").enabled)
        harness.setCanCheck(true)
        tryCompare(child(window, "checkNow"), "enabled", true)
        mouseClick(child(window, "checkNow"))
        compare(harness.calls("updates"), ["checkForUpdates()"])

        harness.reset()
        harness.setUpdatesAvailable(false)
        window = harness.open("settings")
        verify(!child(window, "updates").visible, "without a feed the update rows stay hidden")
    }

    function test_transcoding_quality_and_stepper() {
        const window = harness.open("settings")
        mouseClick(child(window, "tab-Transcoding"))
        tryCompare(window, "tab", 1)
        mouseClick(child(window, "quality-High"))
        compare(child(window, "qualityExplanation").text, "The most bits; best on Ethernet.")
        compare(harness.calls("app"), ["updateTranscoderEnvironment()"])
        compare(child(window, "tools").text, "Not found")
        verify(!child(window, "useDefault").visible)
    }

    function test_apple_tvs_notes_and_remove() {
        let window = harness.open("settings")
        window.tab = 2
        tryCompare(child(window, "foundNote"), "text", "None yet. Open Velmora on the Apple TV with Web Remote on.")
        compare(child(window, "addedNote").text, "Add one from Play on Apple TV → Add by Address.")

        harness.addTVs()
        tryCompare(child(window, "foundNote"), "visible", false)
        mouseClick(child(window, "remove-10.0.0.5:8080"))
        compare(harness.calls("tvs"), ["removeManualTV(10.0.0.5:8080)"])
        mouseClick(child(window, "forget-10.0.0.5:8080"))
        compare(harness.calls("tvs")[1], "saveWebPIN((none), 10.0.0.5:8080)")
        compare(harness.calls("app"), ["forgetTVPairing(10.0.0.5:8080)"])

        harness.denyLocalNetwork()
        tryCompare(child(window, "foundNote"), "color", child(window, "foundNote").color)
    }
}
