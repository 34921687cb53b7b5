/*
 * Shows the start-up prompt that offers the tutorial, and starts program files as detached
 * processes. cmdTeach_Click launches the tutorial through Start_Program_File. Clicking the check
 * box stores the Teach setting at once, and the close button rejects the dialog.
 */
#include "shell/frmTeach.h"

#include "core/Settings.h"
#include "core/Startup.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

namespace jh {

bool Start_Tutorial() {
    return Start_Program_File(Tutorial_Program_Path());
}

bool Start_Program_File(const QString& path) {
    const QFileInfo program(path);
    // isFile turns down missing paths and folders before any start is tried. The working folder
    // given to the new process is the program's own folder.
    if (!program.isFile()) return false;
    return QProcess::startDetached(program.absoluteFilePath(), {}, program.absolutePath());
}

frmTeach::frmTeach(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("多媒体演示教程"));
    setWindowIcon(QApplication::windowIcon());

    cmdTeach_ = new QPushButton(QStringLiteral("多 媒 体演示教程"), this);
    QFont big(QStringLiteral("宋体"));
    big.setPointSizeF(10.5);
    cmdTeach_->setFont(big);
    cmdTeach_->setMinimumSize(220, 60);
    cmdTeach_->setDefault(true);
    chkNoPrompt_ = new QCheckBox(QStringLiteral("以后不再提示"), this);
    cmdClose_ = new QPushButton(QStringLiteral("关闭(&C)"), this);
    cmdClose_->setAutoDefault(false);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(chkNoPrompt_);
    bottom->addStretch();
    bottom->addWidget(cmdClose_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cmdTeach_);
    layout->addLayout(bottom);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(cmdTeach_, &QPushButton::clicked, this, &frmTeach::cmdTeach_Click);
    // clicked, not toggled: only the user's click stores the choice.
    connect(chkNoPrompt_, &QCheckBox::clicked, this, &frmTeach::chkNoPrompt_Click);
    connect(cmdClose_, &QPushButton::clicked, this, &QDialog::reject);
}

// A missing tutorial program leaves the prompt open without a word.
void frmTeach::cmdTeach_Click() {
    Start_Tutorial();
}

void frmTeach::chkNoPrompt_Click(bool checked) {
    // Ticking the box stores "False" under Teach; unticking it stores an empty value.
    Save_Setting(QStringLiteral("Teach"), checked ? QStringLiteral("False") : QString());
}

} // namespace jh
