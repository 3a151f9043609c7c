import QtQuick
import QtQuick.Dialogs

// A file or folder panel; calls `answer.answer(paths)` once, with no paths when cancelled.
Item {
    id: panel
    property string title
    property string acceptLabel
    property bool folders: false
    property var nameFilters: []
    property var parentWindow: null
    // Where the panel opens; the user's videos, not the folder the program started in.
    property url startFolder
    property QtObject answer

    function show() {
        if (folders) folderDialog.open(); else fileDialog.open()
    }
    function paths(urls) {
        const result = []
        for (const url of urls) result.push(decodeURIComponent(String(url).replace(/^file:\/\//, "")))
        return result
    }

    FileDialog {
        id: fileDialog
        title: panel.title
        acceptLabel: panel.acceptLabel
        nameFilters: panel.nameFilters
        fileMode: FileDialog.OpenFile
        currentFolder: panel.startFolder
        parentWindow: panel.parentWindow
        onAccepted: panel.answer.answer(panel.paths([selectedFile]))
        onRejected: panel.answer.answer([])
    }
    FolderDialog {
        id: folderDialog
        title: panel.title
        acceptLabel: panel.acceptLabel
        currentFolder: panel.startFolder
        parentWindow: panel.parentWindow
        onAccepted: panel.answer.answer(panel.paths([selectedFolder]))
        onRejected: panel.answer.answer([])
    }
}
