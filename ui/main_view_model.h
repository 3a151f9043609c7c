#pragma once

// The main window: its section, the sidebar's rows with their badges, the server footer
// and the menu's commands. Lives on the GUI thread, the model's main executor.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "ui/present/server_footer.h"
#include "ui/present/sidebar.h"
#include "ui/screens.h"

namespace velmora::ui {

class MainViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program")
    Q_PROPERTY(QString section READ section WRITE setSection NOTIFY sectionChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY footerChanged)
    Q_PROPERTY(bool online READ online NOTIFY footerChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY footerChanged)
    Q_PROPERTY(QString addressText READ addressText NOTIFY footerChanged)
    Q_PROPERTY(QString devicesText READ devicesText NOTIFY footerChanged)
    Q_PROPERTY(QString devicesTooltip READ devicesTooltip NOTIFY footerChanged)
    Q_PROPERTY(bool updatesAvailable READ updatesAvailable CONSTANT)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY updatesChanged)

public:
    MainViewModel(Screens& screens, QObject* parent = nullptr);

    QString section() const { return qText(std::string(sidebarRow(section_).raw)); }
    // An unknown text is ignored: one section is always chosen.
    void setSection(const QString& raw);
    QVariantList rows() const { return rows_; }
    QString statusText() const { return qText(footer_.status); }
    bool online() const { return footer_.online; }
    QString errorText() const { return qText(footer_.error.value_or("")); }
    QString addressText() const { return qText(footer_.address.value_or("")); }
    QString devicesText() const { return qText(footer_.devices.value_or("")); }
    QString devicesTooltip() const { return qText(footer_.devicesTooltip); }
    bool updatesAvailable() const;
    bool canCheckForUpdates() const;

    Q_INVOKABLE void tryAgain();
    Q_INVOKABLE void openVideoPanel();
    Q_INVOKABLE void openSharePanel();
    Q_INVOKABLE void openLinkWindow();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void quit();

Q_SIGNALS:
    void sectionChanged();
    void rowsChanged();
    void footerChanged();
    void updatesChanged();

private:
    void refreshRows();
    void refreshFooter();

    Screens& screens_;
    SidebarSection section_;
    QVariantList rows_;
    FooterTexts footer_;
    ObservationToken appWatch_;
    ObservationToken senderWatch_;
    ObservationToken updatesWatch_;
};

// The file panel of "Play a Video on Apple TV…" and the folder panel of "Share a Folder…".
PanelRequest videoPanelRequest();
PanelRequest sharePanelRequest();

}  // namespace velmora::ui
