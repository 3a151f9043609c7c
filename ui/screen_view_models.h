#pragma once

// The view models that the main window's screens find by name in the engine's root
// context (the window's Loader hands its screens only the main view model).

class QQmlEngine;

namespace velmora::ui {

class AddressCardViewModel;
class DevicesViewModel;
class SharedFoldersViewModel;
class TranscodingViewModel;

struct ScreenViewModels {
    SharedFoldersViewModel& folders;    // "sharedFolders"
    AddressCardViewModel& addressCard;  // "addressCard"
    DevicesViewModel& devices;          // "connectedDevices"
    TranscodingViewModel& transcoding;  // "transcoding"
};

// Before the first window is made.
void setScreenViewModels(QQmlEngine& engine, const ScreenViewModels& models);

}  // namespace velmora::ui
