/*
 * Builds the find-and-replace dialog and turns its entries into a FindReplaceRequest for
 * Find_Replace on the canvas that model_ yields when the button is pressed. Replace_All reports
 * the outcome in a message box and calls afterReplace_ only when the result equals kReplaceDone.
 * Each opening starts from the last entries: the buttons only hide the dialog, while the close box
 * schedules its deletion.
 */
#include "designer/frmFind.h"

#include "platform/dialogs/MessageBox.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace jh {

frmFind::frmFind(std::function<CanvasModel*()> model, std::function<void()> afterReplace, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      model_(std::move(model)), afterReplace_(std::move(afterReplace)) {
    setWindowTitle(QStringLiteral("查找替换"));
    auto* grid = new QGridLayout;
    const char* labels[] = {"查找内容(&F):", "替 换 为(&W):"};
    for (int i = 0; i < 2; ++i) {
        Text1[i] = new QLineEdit(this);
        auto* label = new QLabel(QString::fromUtf8(labels[i]), this);
        label->setBuddy(Text1[i]);
        grid->addWidget(label, i, 0);
        grid->addWidget(Text1[i], i, 1);
    }
    // Check1[0] and Command1[0], Command1[2] stay null; only these indices are read elsewhere.
    Check1[1] = new QCheckBox(QStringLiteral("项名称"), this);
    Check1[2] = new QCheckBox(QStringLiteral("默认值"), this);
    Check1[1]->setChecked(true);
    Check1[2]->setChecked(true);
    auto* checks = new QHBoxLayout;
    checks->addWidget(Check1[1]);
    checks->addWidget(Check1[2]);
    checks->addStretch();
    grid->addLayout(checks, 2, 1);

    auto* scope = new QGroupBox(QStringLiteral("替换范围"), this);
    auto* options = new QHBoxLayout(scope);
    const char* scopes[] = {" 选定项", " 当前页", " 全  部"};
    for (int i = 0; i < 3; ++i) {
        Option1[i] = new QRadioButton(QString::fromUtf8(scopes[i]), scope);
        options->addWidget(Option1[i]);
    }
    // "当前页" is the starting scope.
    Option1[1]->setChecked(true);
    grid->addWidget(scope, 3, 0, 1, 2);

    Command1[3] = new QPushButton(QStringLiteral("全部替换(&A)"), this);
    Command1[1] = new QPushButton(QStringLiteral("关闭(&C)"), this);
    Command1[1]->setDefault(true);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(Command1[3]);
    buttons->addWidget(Command1[1]);
    buttons->addStretch();
    auto* outer = new QHBoxLayout(this);
    outer->addLayout(grid);
    outer->addLayout(buttons);
    connect(Command1[3], &QPushButton::clicked, this, &frmFind::Replace_All);
    connect(Command1[1], &QPushButton::clicked, this, &QDialog::hide);
    // The outer layout is the one installed on the dialog, so a fixed size constraint keeps the
    // dialog at its layout's size.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

FindReplaceRequest frmFind::Request() const {
    FindReplaceRequest r;
    r.find = Text1[0]->text();
    r.replace = Text1[1]->text();
    r.names = Check1[1]->isChecked();
    r.defaults = Check1[2]->isChecked();
    // Option1[1] or no ticked button gives CurrentPage, so the scope is always one of the three.
    r.scope = Option1[0]->isChecked()   ? FindReplaceRequest::Selected
              : Option1[2]->isChecked() ? FindReplaceRequest::All
                                        : FindReplaceRequest::CurrentPage;
    return r;
}

void frmFind::setScope(FindReplaceRequest::Scope scope) {
    // The scope's integer value indexes the buttons directly, so the enum must follow their order:
    // selected, current page, all.
    Option1[int(scope)]->setChecked(true);
}

void frmFind::Replace_All() {
    // The canvas is asked for at the moment of the press, because the one current when the dialog
    // opened may have changed.
    CanvasModel* model = model_ ? model_() : nullptr;
    if (!model) {
        Msg_Box(QString::fromUtf8(kReplaceDone));
        return;
    }
    const QString message = Find_Replace(*model, Request());
    // Success is told by the message text alone: any other text is a refusal or failure and gets
    // the exclamation icon.
    const bool done = message == QString::fromUtf8(kReplaceDone);
    // A refused replacement wrote nothing: the item definitions show what
    // they showed. Read again, a file another program holds would keep the
    // user waiting once more for each read before the message.
    if (done && afterReplace_) afterReplace_();
    Msg_Box(message, done ? vbOKOnly : vbOKOnly | vbExclamation);
}

void frmFind::closeEvent(QCloseEvent* event) {
    // The close box ends the dialog: the next opening starts afresh.
    QDialog::closeEvent(event);
    // deleteLater rather than delete, because the close event is still being handled on this
    // object.
    deleteLater();
}

} // namespace jh
