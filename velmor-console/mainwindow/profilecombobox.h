#ifndef VELMOR_CONSOLE_PROFILECOMBOBOX_H
#define VELMOR_CONSOLE_PROFILECOMBOBOX_H

#include <QComboBox>

// A box of profile names: each row holds the whole name. The closed box ends a name it has no room for in "…" and
// then tells it whole in its tooltip; the open list is as wide as the longest name, up to the screen's width, and
// ends in "…" only a name that is wider still.
class ProfileComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit ProfileComboBox(QWidget *parent = nullptr);

    // Adds a row showing the name, with the name as its tooltip and the id as its data.
    void addProfile(const QString &name, quint32 id);
    // The name as the closed box shows it now.
    QString shownText() const;
    void showPopup() override;

protected:
    bool event(QEvent *event) override;
    void initStyleOption(QStyleOptionComboBox *option) const override;
    void resizeEvent(QResizeEvent *event) override;

private:
    Q_DISABLE_COPY(ProfileComboBox)

    void updateToolTip();
};

#endif // VELMOR_CONSOLE_PROFILECOMBOBOX_H
