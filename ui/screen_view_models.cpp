/*
 * Publishes four view models to QML under fixed names, which the screens must spell exactly the
 * same.
 */
#include "ui/screen_view_models.h"

#include <QQmlContext>
#include <QQmlEngine>

#include "ui/address_card_view_model.h"
#include "ui/devices_view_model.h"
#include "ui/shared_folders_view_model.h"
#include "ui/transcoding_view_model.h"

namespace velmora::ui {

void setScreenViewModels(QQmlEngine& engine, const ScreenViewModels& models) {
    auto* context = engine.rootContext();
    // The context takes no ownership of the objects, so they must outlive the screens that use
    // them.
    context->setContextProperty("sharedFolders", &models.folders);
    context->setContextProperty("addressCard", &models.addressCard);
    context->setContextProperty("connectedDevices", &models.devices);
    context->setContextProperty("transcoding", &models.transcoding);
}

}  // namespace velmora::ui
