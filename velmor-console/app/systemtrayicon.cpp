/*
 * Builds the tray icon's context menu and keeps the menu and the icon in step with ServiceStatus
 * and Cabinet. The constructor creates the actions, a duration submenu under Stop and a profile
 * submenu that starts hidden, then links status changes to updateIcon and the switcher and profile
 * changes to rebuildProfilesMenu. The icon is the product image with a status badge, composed once
 * per badge and cached; while connecting, the animation's frames replace it. Switching filtering
 * off and choosing a profile go through SettingsUnlock rather than the status.
 */
#include "systemtrayicon.h"

#include "animatedoverlayicon.h"
#include "model/cabinet.h"
#include "model/servicestatus.h"
#include "model/settingsunlock.h"
#include "model/statuspicture.h"

#include <QActionGroup>
#include <QMenu>
#include <QPainter>
#include <QStyle>

SystemTrayIcon::SystemTrayIcon(ServiceStatus *status, SettingsUnlock *settingsUnlock, Cabinet *cabinet, QObject *parent)
    : QSystemTrayIcon(parent)
    , m_status(status)
    , m_settingsUnlock(settingsUnlock)
    , m_cabinet(cabinet)
    , m_contextMenu(new QMenu)
    , m_durationMenu(new QMenu)
    , m_profilesMenu(new QMenu)
    , m_currentProfileAction(nullptr)
    , m_profileGroup(nullptr)
    , m_badgeSize(12, 12)
{
    m_startAction = new QAction(QIcon(QStringLiteral(":/icons/agent_on")), tr("&Start filtering"), this);
    m_stopAction = new QAction(QIcon(QStringLiteral(":/icons/agent_off")), tr("&Stop filtering"), this);
    m_connectAction = new QAction(QIcon(QStringLiteral(":/icons/status-ok")), tr("&Connect"), this);
    m_profileAction = new QAction(tr("&Profile"), this);
    m_quitAction = new QAction(QIcon(QStringLiteral(":/icons/exit")), tr("&Quit"), this);

    // Each entry's data holds its minutes, with 0 for until start or reboot;
    // turnOffGlobalFiltering reads it back from the triggering action.
    const QList<QPair<QString, int>> durations
        = { { tr("Until start or reboot"), 0 }, { QLatin1String("5 ") + tr("minutes"), 5 },
              { QLatin1String("30 ") + tr("minutes"), 30 }, { tr("1 hour"), 60 } };
    for (const auto &duration : durations) {
        auto entry = new QAction(duration.first, this);
        entry->setData(duration.second);
        // All four entries share one slot, which tells them apart through sender().
        connect(entry, &QAction::triggered, this, &SystemTrayIcon::turnOffGlobalFiltering);
        m_durationMenu->addAction(entry);
    }
    m_stopAction->setMenu(m_durationMenu);
    m_profileAction->setMenu(m_profilesMenu);

    m_contextMenu->addAction(m_startAction);
    m_contextMenu->addAction(m_stopAction);
    m_contextMenu->addAction(m_connectAction);
    m_contextMenu->addAction(m_profileAction);
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(m_quitAction);
    // Connect is shown only in the IdentificationFailed state, which updateIcon sets.
    m_connectAction->setVisible(false);
    // Offered once there is something to choose: a submenu shown while empty never maps again on X, even
    // after it is filled.
    m_profileAction->setVisible(false);
    // Start and Stop match the status from the outset, before any change signal arrives.
    updateGlobalFilteringSwitcher();
    setContextMenu(m_contextMenu);

    m_animation = new AnimatedOverlayIcon(
        productImage(), QStringLiteral(":/icons/loading.gif"), Qt::AlignRight | Qt::AlignBottom, this);
    // Animation frames are scaled to the same 12 by 12 badge size as the static badges.
    m_animation->movie()->setScaledSize(m_badgeSize);

    connect(m_status, &ServiceStatus::globalFilteringChanged, this, &SystemTrayIcon::updateGlobalFilteringSwitcher);
    connect(m_status, &ServiceStatus::stateChanged, this, &SystemTrayIcon::updateIcon);
    connect(m_cabinet, &Cabinet::profilesChanged, this, &SystemTrayIcon::rebuildProfilesMenu);
    connect(m_quitAction, &QAction::triggered, this, &SystemTrayIcon::quitRequested);
    // Turning filtering on goes straight to the status; only turning it off passes through the
    // unlock gate.
    connect(m_startAction, &QAction::triggered, m_status, &ServiceStatus::turnOnGlobalFiltering);
    connect(m_connectAction, &QAction::triggered, this, &SystemTrayIcon::signInRequested);
    connect(this, &QSystemTrayIcon::activated, this, &SystemTrayIcon::trayActivated);
    connect(m_animation, &AnimatedOverlayIcon::newFrame, this, &SystemTrayIcon::updateConnectingIcon);
}

SystemTrayIcon::~SystemTrayIcon()
{
    // The three menus were created without a parent, so they are deleted here by hand.
    delete m_contextMenu;
    delete m_durationMenu;
    delete m_profilesMenu;
    m_iconCache.clear();
}

QImage SystemTrayIcon::productImage() const
{
    // Scaled to fit 22 by 22 with its aspect kept: a 44 by 44 image becomes 22 by 22, and a
    // non-square image keeps its shape with its longer side at 22.
    return QImage(QStringLiteral(":/icons/velmor")).scaled(22, 22, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QIcon SystemTrayIcon::composedIcon(const QString &badge)
{
    // The cache is keyed by badge path, so each state's picture is painted only once.
    const auto cached = m_iconCache.constFind(badge);
    if (cached != m_iconCache.constEnd())
        return *cached;
    const QImage overlay = QImage(badge).scaled(m_badgeSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage image = productImage();
    QPainter painter(&image);
    // alignedRect puts the badge in the lower right corner: on a 22 by 22 image a 12 by 12 badge
    // lands at 10,10.
    painter.drawImage(
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignRight | Qt::AlignBottom, overlay.size(), image.rect()), overlay);
    painter.end();
    const QIcon icon(QPixmap::fromImage(image));
    m_iconCache.insert(badge, icon);
    return icon;
}

void SystemTrayIcon::updateIcon()
{
    const ServiceStatus::State state = m_status->state();
    updateGlobalFilteringSwitcher();
    setToolTip(m_status->stateText());
    m_connectAction->setVisible(state == ServiceStatus::IdentificationFailed);
    QMovie *movie = m_animation->movie();
    // While connecting, the movie's frames set the icon through updateConnectingIcon; on leaving
    // that state the movie is stopped before the badge icon is set, so a late frame cannot
    // overwrite it.
    if (state == ServiceStatus::Connecting) {
        movie->start();
        return;
    }
    if (movie->state() == QMovie::Running)
        movie->stop();
    setIcon(composedIcon(statusPicture(state)));
}

void SystemTrayIcon::trayActivated(QSystemTrayIcon::ActivationReason reason)
{
    // Every activation except a context-menu request asks for the main window.
    if (reason != QSystemTrayIcon::Context)
        Q_EMIT showMain();
}

void SystemTrayIcon::updateConnectingIcon(const QPixmap &p)
{
    setIcon(QIcon(p));
}

void SystemTrayIcon::updateGlobalFilteringSwitcher()
{
    const bool switchable = m_status->isSwitchable();
    const bool on = m_status->isGlobalFilteringEnabled();
    m_startAction->setVisible(switchable && !on);
    m_stopAction->setVisible(switchable && on);
}

void SystemTrayIcon::turnOffGlobalFiltering()
{
    // When the slot is called without a sending action, the cast yields null and nothing happens.
    auto entry = qobject_cast<QAction *>(sender());
    if (entry)
        m_settingsUnlock->turnOffFiltering(entry->data().toInt());
}

void SystemTrayIcon::profileSelected(quint32 profileId)
{
    m_settingsUnlock->selectProfile(profileId);
    // While the settings are locked the choice waits for the password: the mark stays where the model has it.
    if (m_currentProfileAction)
        m_currentProfileAction->setChecked(true);
}

void SystemTrayIcon::rebuildProfilesMenu()
{
    // Every rebuild replaces the entries and their group; nothing of the last one may stay behind.
    m_profilesMenu->clear();
    // The actions are children of this object and would otherwise pile up over rebuilds; the group
    // is deleted and made anew as well.
    qDeleteAll(m_profileActions);
    m_profileActions.clear();
    delete m_profileGroup;
    m_profileGroup = new QActionGroup(this);
    m_profileGroup->setExclusive(true);
    m_currentProfileAction = nullptr;

    const Velmor::CabinetProfiles &profiles = m_cabinet->profiles();
    for (auto it = profiles.cbegin(); it != profiles.cend(); ++it) {
        const quint32 profileId = it.key();
        // A menu takes "&" for the mark of an entry's key; the name shows as the account has it.
        auto entry = new QAction(QString(it.value()->name).replace(QLatin1Char('&'), QLatin1String("&&")), this);
        entry->setCheckable(true);
        // The id is captured by value, so each entry reports its own profile.
        connect(entry, &QAction::triggered, this, [this, profileId] { profileSelected(profileId); });
        if (profileId == m_cabinet->selectedProfileId())
            m_currentProfileAction = entry;
        m_profilesMenu->addAction(entry);
        m_profileGroup->addAction(entry);
        m_profileActions.append(entry);
    }
    if (m_currentProfileAction)
        m_currentProfileAction->setChecked(true);
    // The submenu is offered only when it has entries, following the rule noted in the
    // constructor.
    m_profileAction->setVisible(!m_profileActions.isEmpty());
}
