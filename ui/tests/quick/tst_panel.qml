import QtQuick
import QtTest

// The tray panel over fakes: the picker, the update row, the play buttons and the remote.
TestCase {
    name: "Panel"
    when: windowShown

    function init() { harness.reset() }

    function child(window, name) {
        tryVerify(() => findChild(window.contentItem, name) !== null, 2000, "no item " + name)
        return findChild(window.contentItem, name)
    }

    function test_one_tv_counts_as_chosen_and_several_offer_choose_first() {
        harness.setOneTV()
        let window = harness.open("panel")
        compare(child(window, "picker").model, ["Den"])
        window.close()

        harness.setTwoTVs("")
        window = harness.open("panel")
        compare(child(window, "picker").model, ["Choose…", "Den", "Loft"])
        compare(child(window, "picker").currentIndex, 0)
    }

    function test_picking_records_a_choice_once_and_choose_records_nothing() {
        harness.setTwoTVs("")
        harness.open("panel")
        harness.panel.pick(0)
        compare(harness.calls("app"), [])
        harness.panel.pick(2)
        compare(harness.calls("app"), ["selectTV(10.0.0.6:8080)"])
        harness.setTwoTVs("Loft")
        harness.panel.pick(harness.panel.pickerIndex)
        compare(harness.calls("app"), ["selectTV(10.0.0.6:8080)"], "the chosen TV again changes nothing")
    }

    function test_without_tvs_a_label_says_so_and_the_play_buttons_are_off() {
        const window = harness.open("panel")
        verify(!child(window, "picker").visible)
        compare(harness.panel.noTVText, "No Apple TV found yet")
        verify(!child(window, "playVideo").enabled)
        verify(!child(window, "link").enabled)
        harness.denyLocalNetwork()
        compare(harness.panel.noTVText, "The system refused the search for Apple TVs")
        compare(child(window, "noTVSymbol").symbol, "network.slash")
    }

    function test_a_ready_update_wins_and_restart_installs_it() {
        harness.addTVs()
        harness.setUpdates("1.5", "1.6")
        const window = harness.open("panel")
        compare(harness.panel.updateText, "Version 1.5 is ready")
        mouseClick(child(window, "updateAction"))
        compare(harness.calls("updates"), ["installUpdateNow()"])
        harness.setUpdates("", "1.6")
        compare(child(window, "updateAction").text, "Install…")
        mouseClick(child(window, "updateAction"))
        compare(harness.calls("updates"), ["installUpdateNow()", "checkForUpdates()"])
    }

    function test_the_remote_is_the_play_screens_transport_and_sends_each_button() {
        harness.addTVs()
        harness.setNowPlaying(false, false)
        const window = harness.open("panel")
        verify(child(window, "nowPlaying").visible)
        compare(child(window, "transport-togglePause").symbol, "pause.fill", "pause before the first status")
        verify(!child(window, "progress").visible)
        const names = ["back", "togglePause", "forward", "stop"]
        compare(names.map(name => child(window, "transport-" + name).Accessible.name),
                ["Back 10 seconds", "Pause", "Forward 10 seconds", "Stop"])
        for (const name of names) mouseClick(child(window, "transport-" + name))
        compare(harness.calls("sender"), ["skipBy(-10.000000)", "togglePause()", "skipBy(10.000000)", "stopPlayback()"])
        harness.setNowPlaying(true, true)
        compare(child(window, "transport-togglePause").symbol, "play.fill")
        compare(child(window, "transport-togglePause").Accessible.name, "Play")
        compare(child(window, "playingOn").text, "On Den")
        compare(child(window, "playingTitle").text, "A Film")
        verify(child(window, "progress").visible)
    }
}
