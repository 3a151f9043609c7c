import QtQuick
import QtQuick.Layouts
import Velmora

// The rows of one list on its card, made only while in sight of the page's scroll view
// (a TV may keep hundreds): as tall as all its rows, it holds a list view over just the
// part of them the page shows, scrolled with the page. The page keeps its own layout,
// focus order and scrolling.
Item {
    id: rows
    required property var model
    // The page's flickable, whose visible part decides which rows are made.
    required property Flickable page
    readonly property int rowHeight: 54
    // Rows made so far; the benchmark and the tests read it.
    readonly property int made: view.made
    Layout.fillWidth: true
    implicitWidth: 320
    implicitHeight: view.count * rowHeight

    // Where this list starts on the page, again whenever the page scrolls or its layout
    // changes its height.
    readonly property real topOnPage: {
        page.contentY
        page.contentHeight
        page.height
        return rows.mapToItem(page.contentItem, 0, 0).y
    }
    readonly property real shownTop: Math.max(0, Math.min(height, page.contentY - topOnPage))
    readonly property real shownBottom: Math.max(shownTop, Math.min(height, page.contentY + page.height - topOnPage))

    ListView {
        id: view
        property int made: 0
        y: rows.shownTop
        width: rows.width
        height: rows.shownBottom - rows.shownTop
        // Scrolled by the page, not by the user; and never eased back into its bounds on
        // its own, which would fight the page's position.
        interactive: false
        rebound: Transition { NumberAnimation { properties: "x,y"; duration: 0 } }
        currentIndex: -1
        model: rows.model
        Accessible.ignored: true
        // Row i stays at i × rowHeight on the page: the view shows from where it sits.
        function follow() {
            if (contentY !== rows.shownTop) contentY = rows.shownTop
        }
        onContentYChanged: follow()
        onHeightChanged: follow()
        onCountChanged: follow()
        Connections {
            target: rows
            function onShownTopChanged() { view.follow() }
        }
        delegate: LocationRow {
            required property var model
            objectName: "row-" + model.name
            width: view.width
            height: rows.rowHeight
            symbol: model.symbol
            name: model.name
            addressLine: model.addressLine
            badges: model.badges
            divider: model.divider
            Component.onCompleted: view.made++
        }
    }
}
