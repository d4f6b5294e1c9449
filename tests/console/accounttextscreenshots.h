#ifndef VELMOR_TESTS_ACCOUNTTEXTSCREENSHOTS_H
#define VELMOR_TESTS_ACCOUNTTEXTSCREENSHOTS_H

#include <QStringList>

// Pictures of the account's texts as the window shows them: names that look like markup in the header's and the
// profile lists' tooltips, the room the header and the General tab's profile box give a name and the open list, and
// the status page and "Error details" after the account refused the saved password, with filtering going on and off.
// Those taken at one scale.
QStringList accountTextPictures(int scale);
// Saves those of this process's scale into folder; returns how many were saved.
int saveAccountTextPictures(const QString &folder);

#endif // VELMOR_TESTS_ACCOUNTTEXTSCREENSHOTS_H
