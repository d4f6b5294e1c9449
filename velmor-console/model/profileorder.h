#ifndef VELMOR_CONSOLE_PROFILEORDER_H
#define VELMOR_CONSOLE_PROFILEORDER_H

#include <QList>
#include <QSharedPointer>

namespace Velmor {
class CabinetProfile;
class CabinetProfiles;
} // namespace Velmor

// The profiles as lists show them: default profiles first, the others by name, compared code unit by code unit.
QList<QSharedPointer<Velmor::CabinetProfile>> sortedProfiles(const Velmor::CabinetProfiles &profiles);

class QComboBox;
class QString;

// A profile's name as a profile box shows it: the name, with the suffix after it, fits the box's text field (the box
// is no wider than its maximum), so that it neither widens the window nor is cut inside a letter; it ends in "…"
// where it does not fit, and the whole name goes in a tooltip.
QString shownProfileName(const QString &name, const QComboBox *box, const QString &suffix = QString());

#endif // VELMOR_CONSOLE_PROFILEORDER_H
