/*
 * One category's row: a check box showing the name literally, and a description tooltip whose
 * label is hidden when the description is empty; a user's click reports changed(id, blocked),
 * while setBlocked only sets the state.
 */
#include "catswitcher.h"

#include "ui_catswitcher.h"

#include "model/plaintooltip.h"

CatSwitcher::CatSwitcher(quint32 id, const QString &name, bool blocked, const QString &description, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::CatSwitcher)
    , m_blocked(false)
    , m_id(id)
{
    ui->setupUi(this);
    // A category's name is shown as it is: an ampersand is no mnemonic.
    ui->ckState->setText(QString(name).replace(QLatin1Char('&'), QLatin1String("&&")));
    if (description.isEmpty())
        ui->lblDescr->hide();
    else
        ui->lblDescr->setToolTip(plainToolTip(description));
    setBlocked(blocked);
}

CatSwitcher::~CatSwitcher()
{
    delete ui;
}

void CatSwitcher::setBlocked(bool blocked)
{
    m_blocked = blocked;
    // setChecked emits no clicked signal, so the owner's own updates are not echoed back as
    // changed.
    ui->ckState->setChecked(blocked);
}

void CatSwitcher::on_ckState_clicked()
{
    m_blocked = ui->ckState->isChecked();
    Q_EMIT changed(m_id, m_blocked);
}
