// Binding a template that cannot be bound: an older structure goes to the
// upgrade, a file the program cannot write is reported as one that cannot
// be opened, a file another program holds in the one wording of a held
// file, anything else with its own description.

#include "template_window/frmDocument.h"

#include "platform/dialogs/MessageBox.h"
#include "template_window/DataControl.h"
#include "template_window/DocumentFilling.h"
#include "template_window/UnwritableTemplate.h"

#include <QFileInfo>
#include <QScopeGuard>

using namespace jh;
using namespace jh::test;

namespace {

const auto kCannotOpenText = QStringLiteral("只读文件或\r\n文件被其它程序以独占方式打开");

class TemplateBinding : public DocumentFilling {
protected:
    // The window closed and holds nothing of the file; one message came.
    void expectClosedWith(const QString& text, const QString& title, int style = vbOKOnly | vbCritical) {
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->Data5->database(), nullptr);
        EXPECT_EQ(window->TemplateDB(), nullptr);
        ASSERT_EQ(messages.shown.size(), 1);
        EXPECT_EQ(messages.shown[0].text, text);
        EXPECT_EQ(messages.shown[0].title, title);
        EXPECT_EQ(messages.shown[0].style, style);
    }
};

TEST_F(TemplateBinding, MissingTableOrFieldGoesToTheUpgrade) {
    struct Case {
        const char* table;
        const char* field; // empty: the whole table is missing
    };
    for (const Case c : {Case{"TaoDa", ""}, Case{"td_Item", ""}, Case{"Item", "Auto_ID"}}) {
        SCOPED_TRACE(std::string(c.table) + "." + c.field);
        const QString file = folder.newTemplate(QStringLiteral("旧%1%2.ftd").arg(c.table, c.field));
        {
            auto d = Database::open(file);
            if (*c.field)
                d->dropField(QString::fromUtf8(c.table), QString::fromUtf8(c.field));
            else
                d->dropTable(QString::fromUtf8(c.table));
        }
        messages.shown.clear();
        path = file;
        open();
        EXPECT_FALSE(window->isVisible());
        // The upgrade brought the file up to date and offers to open it.
        ASSERT_EQ(messages.shown.size(), 1);
        EXPECT_EQ(messages.shown[0].text, QStringLiteral("是否打开\r") + file);
        EXPECT_EQ(messages.shown[0].title, QStringLiteral("文件升级成功"));
        EXPECT_TRUE(Database::open(file, true)->hasTable(QString::fromUtf8(c.table)));
        if (*c.field) {
            const TableDef upgraded = Database::open(file, true)->tableDef(QString::fromUtf8(c.table));
            EXPECT_NE(upgraded.field(QString::fromUtf8(c.field)), nullptr);
        }
        window.reset();
    }
}

TEST_F(TemplateBinding, UnwritableFileIsReportedAsOneThatCannotBeOpened) {
    std::optional<UnwritableTemplate> unwritable(std::in_place, path);
    if (!unwritable->holds()) GTEST_SKIP() << "the file system lets this process write the file";
    open();
    unwritable.reset();
    expectClosedWith(kCannotOpenText, QStringLiteral("打开文件失败"));
    EXPECT_FALSE(messages.shown[0].text.contains(QStringLiteral("升级")));
}

// Another program writes to the file: it can be read, but the binding's
// own write waits in vain. The file is not broken, only in use: it is told
// in the one wording of a held file. (A lock that keeps out readers as well
// is TemplateWindow.TemplateLockedForWritingCannotBeOpened.)
TEST_F(TemplateBinding, FileAnotherProgramWritesIsToldAsAHeldFile) {
    const int previousTimeout = Set_Busy_Timeout(100);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(previousTimeout); });
    {
        OtherWriter writer(path);
        ASSERT_TRUE(writer.locked);
        open();
    }
    expectClosedWith(QStringLiteral("文件正被其它程序使用，请稍后再试"), QString(), vbOKOnly | vbExclamation);
}

TEST_F(TemplateBinding, OtherErrorIsReportedWithItsDescription) {
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(4096, 'x'));
    }
    open();
    ASSERT_FALSE(messages.shown.isEmpty());
    expectClosedWith(
        QStringLiteral("无法打开数据库 '%1'。它可能不是您的应用程序可以识别的数据库，或者文件可能已损坏。")
            .arg(path),
        QStringLiteral("错误号：3049"));
}

} // namespace
