#include "output/AutoItems.h"

#include "core/AppState.h"
#include "output/Expression.h"
#include "output/TemplateStore.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/MessageBox.h"
#include "support/OtherConnection.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QScopeGuard>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using namespace jh;

namespace {

QString u8(const char* s) {
    return QString::fromUtf8(s);
}

// Manual items: `value` is the value in the documents; automatic: the Default.
const std::vector<test::ItemRow> kItems = {
    {"单价", "数字", false, "12.5"},
    {"数量", "数字", false, "4"},
    {"名称", "文本", false, "张三"},
    {"日期", "日期", false, "2024-03-05"},
    {"金额", "数字", true, "[单价]*[数量]"},
    {"常数", "数字", true, "100"},
    {"式子", "数字", true, "1+2"},
    {"引名", "文本", true, "[名称]"},
    {"今天", "日期", true, "date{}"},
    {"格式日", "日期", true, "Format{[日期],yyyy-mm-dd}"},
    {"格式今天", "日期", true, "Format{[今天],yyyy-mm-dd}"},
    {"中文日", "文本", true, "Format{[日期],yyyy年m月d日}"},
    {"带空格", "数字", true, "  [单价] + 1  "},
    {"年", "数字", true, "Year{}"},
    {"无值", "文本", true, nullptr},
    {"口令", "文本", true, "Nz{(select PassWord from UserOrder)}"},
};

// What a refresh stores for each automatic item.
struct Expected {
    const char* item;
    const char* content;
};

const std::vector<Expected> kRefreshed = {
    {"金额", "50"},
    {"常数", "100"},
    {"式子", "1+2"},        // no brackets or braces: stored as written
    {"引名", "'张三'"},     // a text keeps its quotes
    {"今天", "2024-03-05"}, // the computation took the quotes
    {"格式日", "2024-03-05"},
    {"格式今天", "2024-03-05"}, // today's date formatted stays a date
    {"中文日", "2024年3月5日"}, // a quoted date loses its quotes
    {"带空格", "13.5"},
    {"年", "2024"},
    {"无值", ""},
};

class AutoItems : public ::testing::Test {
protected:
    void SetUp() override {
        Set_Expression_Clock([] { return QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30)); });
        previousHandler = Set_Msg_Box_Handler([this](const MsgBoxRequest& r) {
            messages.push_back(r);
            return int(vbOK);
        });
        path = makeTemplate("auto.ftd");
        other = makeTemplate("other.ftd");
        auto settings = Database::open(App().SettingsDBFile);
        settings->execute("update [UserOrder] set [PassWord] = ?", {u8("秘密口令")});
    }
    void TearDown() override {
        Set_Msg_Box_Handler(previousHandler);
        Set_Expression_Clock({});
    }

    // Documents: 1 and 3 marked changed, 2 not; every document has the rows of
    // the manual items, 1 and 2 an old value of 金额 and 1 a row of 常数. Rows
    // of a temporary document -1 as the external-data batch leaves them.
    QString makeTemplate(const char* name) {
        const QString p = folder.newTemplate(u8(name));
        const test::TemplateFixture t(p);
        const test::TemplateFixture::Batch batch(t);
        for (bool changed : {true, false, true})
            t.document({.name = u8("文档"), .changed = changed});
        t.itemTable(kItems, {1, 2, 3, -1});
        for (int doc : {1, 2})
            t.value(doc, {.item = u8("金额"), .content = "0", .automatic = false});
        // Already the right value, but not yet marked automatic.
        t.value(1, {.item = u8("常数"), .content = "100", .automatic = false});
        return p;
    }

    Variant scalar(const QString& file, const QString& sql, const QList<Variant>& params = {}) const {
        return Database::open(file)->scalar(sql, params);
    }
    bool changed(int doc, const QString& file = {}) const {
        return scalar(file.isEmpty() ? path : file, "select [isChange] from [TaoDa] where [id] = ?",
                      {qint64(doc)})
            .toBool();
    }
    qint64 rows(int doc, const QString& file = {}) const {
        return scalar(file.isEmpty() ? path : file, "select count(*) from [td_Item] where [TaoDa_id] = ?",
                      {qint64(doc)})
            .toLong();
    }
    QString stored(int doc, const char* item) const {
        return scalar(path, "select [Content] from [td_Item] where [TaoDa_id] = ? and [TheName] = ?",
                      {qint64(doc), u8(item)})
            .toText();
    }
    // The whole of td_Item, to show that nothing was written.
    QStringList allValues(const QString& file) const {
        auto db = Database::open(file);
        auto rs = db->openRecordset("select * from [td_Item] order by [id]");
        QStringList out;
        for (; !rs->isEOF(); rs->MoveNext())
            out << rs->value("TaoDa_id").toText() + '|' + rs->value("TheName").toText() + '|' +
                       rs->value("Content").toText() + '|' + rs->value("isPublic").toText();
        return out;
    }
    // The names and contents of td_Item, whatever its other fields.
    QStringList contents(const QString& file) const {
        auto db = Database::open(file);
        QStringList out;
        for (auto rs =
                 db->openRecordset("select [TaoDa_id], [TheName], [Content] from [td_Item] order by [id]");
             !rs->isEOF(); rs->MoveNext())
            out << rs->value(0).toText() + '|' + rs->value(1).toText() + '|' + rs->value(2).toText();
        return out;
    }
    void expectUpgradeMessage() {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, u8("请关闭文件后升级该文件"));
        EXPECT_EQ(messages[0].style, int(vbOKOnly));
        EXPECT_TRUE(messages[0].title.isEmpty());
    }

    test::ProgramFolder folder;
    QString path;
    QString other;
    std::vector<MsgBoxRequest> messages;
    MsgBoxHandler previousHandler;
};

// Runs `f` from the event loop, as a window event handled during a yield.
void postEvent(std::function<void()> f) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
}

} // namespace

TEST_F(AutoItems, ChangedDocumentGetsEveryAutomaticItemComputedAndItsMarkCleared) {
    Refresh_Public_Items(path, 1);
    EXPECT_FALSE(changed(1));
    for (const Expected& e : kRefreshed) {
        EXPECT_EQ(stored(1, e.item).toStdString(), e.content) << e.item;
        EXPECT_EQ(scalar(path, "select count(*) from [td_Item] where [TaoDa_id] = 1 and [TheName] = ?",
                         {u8(e.item)})
                      .toLong(),
                  1)
            << e.item << ": missing rows are added, existing ones changed";
        EXPECT_TRUE(scalar(path, "select [isPublic] from [td_Item] where [TaoDa_id] = 1 and [TheName] = ?",
                           {u8(e.item)})
                        .toBool())
            << e.item;
    }
    EXPECT_FALSE(stored(1, "口令").contains(u8("秘密口令")));
    EXPECT_EQ(stored(1, "单价"), "12.5"); // manual values stay
    EXPECT_TRUE(messages.empty());
    // Other documents are not touched.
    EXPECT_EQ(stored(2, "金额"), "0");
    EXPECT_TRUE(changed(3));
}

TEST_F(AutoItems, DocumentNotMarkedAndIdsWithoutDocumentAreLeftAlone) {
    const QStringList before = allValues(path);
    bool yielded = false;
    postEvent([&] { yielded = true; });
    for (int doc : {2, 0, -1, -5, 99})
        Refresh_Public_Items(path, doc);
    EXPECT_FALSE(yielded) << "no yield before the document is found marked";
    QCoreApplication::processEvents();
    EXPECT_EQ(allValues(path), before);
    EXPECT_EQ(stored(2, "金额"), "0");
    EXPECT_TRUE(messages.empty());

    // Refreshed once, a document is not recomputed until it is marked again.
    Refresh_Public_Items(path, 1);
    {
        auto db = Database::open(path);
        db->execute("update [td_Item] set [Content] = '2' where [TheName] = ?", {u8("单价")});
    }
    Refresh_Public_Items(path, 1);
    EXPECT_EQ(stored(1, "金额"), "50");
}

TEST_F(AutoItems, OldStructureOrUnreadableFileShowsTheUpgradeMessageAndRefreshesNothing) {
    const std::vector<std::pair<const char*, std::function<void(Database&)>>> damages = {
        {"no isChange", [](Database& db) { db.dropField("TaoDa", "isChange"); }},
        {"no TaoDa", [](Database& db) { db.dropTable("TaoDa"); }},
        {"no td_Item", [](Database& db) { db.dropTable("td_Item"); }},
    };
    int n = 0;
    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        messages.clear();
        const QString copy = folder.file(QString("old%1.ftd").arg(++n));
        ASSERT_TRUE(QFile::copy(path, copy));
        {
            auto db = Database::open(copy);
            damage(*db);
        }
        const bool hasValues = Database::open(copy)->hasTable("td_Item");
        const QStringList before = hasValues ? allValues(copy) : QStringList();
        EXPECT_NO_THROW(Refresh_Public_Items(copy, 1));
        expectUpgradeMessage();
        if (hasValues) {
            EXPECT_EQ(allValues(copy), before);
        }
    }

    messages.clear();
    EXPECT_NO_THROW(Refresh_Public_Items(folder.file("missing.ftd"), 1));
    expectUpgradeMessage();
}

TEST_F(AutoItems, FailureWhileStoringStoresNothingOfTheDocumentAndKeepsItsMark) {
    // At the second yield, after 金额 (the first item) was computed, another
    // window takes a field of td_Item away: the computation goes on, the
    // values cannot be stored.
    const QStringList before = contents(path);
    int yields = 0;
    std::function<void()> damageAtSecondYield = [&] {
        if (++yields < 2) {
            postEvent(damageAtSecondYield);
            return;
        }
        Database::open(path)->dropField("td_Item", "isPublic");
    };
    postEvent(damageAtSecondYield);
    EXPECT_NO_THROW(Refresh_Public_Items(path, 1));
    ASSERT_EQ(yields, 2);
    expectUpgradeMessage();
    EXPECT_TRUE(changed(1)) << "marked up to date without its values";
    EXPECT_EQ(stored(1, "金额"), "0");
    EXPECT_EQ(
        scalar(path, "select count(*) from [td_Item] where [TaoDa_id] = 1 and [TheName] = ?", {u8("式子")})
            .toLong(),
        0);
    EXPECT_EQ(contents(path), before) << "no row of any document changed or added";
}

TEST_F(AutoItems, EvaluationThatCannotReadTheTemplateStopsWithTheMessage) {
    // The item definitions vanish while the refresh yields: the expression of
    // 金额 cannot look up 单价.
    postEvent([&] { Database::open(path)->dropTable("Item"); });
    EXPECT_NO_THROW(Refresh_Public_Items(path, 1));
    expectUpgradeMessage();
    EXPECT_TRUE(changed(1)) << "marked up to date without its values";
    EXPECT_EQ(stored(1, "金额"), "0");
}

TEST_F(AutoItems, YieldsToWindowEventsAndIgnoresARefreshOfTheSameTemplateMeanwhile) {
    bool ranDuringRefresh = false;
    bool refreshing = true;
    std::vector<RefreshResult> inner;
    postEvent([&] {
        ranDuringRefresh = refreshing;
        // A window event asking for the same template returns at once, and
        // says so when its document is marked: a print must not draw it.
        inner.push_back(Refresh_Public_Items(path, 3));
        inner.push_back(Refresh_Public_Items(path, 2));
        // Another template is not held up.
        inner.push_back(Refresh_Public_Items(other, 1));
    });
    EXPECT_EQ(Refresh_Public_Items(path, 1), RefreshResult::Done);
    refreshing = false;

    EXPECT_TRUE(ranDuringRefresh);
    EXPECT_EQ(inner, (std::vector{RefreshResult::Running, RefreshResult::Done, RefreshResult::Done}));
    EXPECT_EQ(stored(1, "金额"), "50");
    EXPECT_TRUE(changed(3)) << "the inner refresh of the same template did nothing";
    EXPECT_EQ(stored(3, "金额"), "");
    EXPECT_FALSE(changed(1, other));
    EXPECT_EQ(
        scalar(other, "select [Content] from [td_Item] where [TaoDa_id] = 1 and [TheName] = ?", {u8("金额")})
            .toText(),
        "50");
    EXPECT_TRUE(messages.empty());

    // Once the first refresh has returned, the template can be refreshed again.
    Refresh_Public_Items(path, 3);
    EXPECT_FALSE(changed(3));
    EXPECT_EQ(stored(3, "金额"), "50");
}

// Another program holds the file: the refresh tells it as such, once, and
// not as an older file; nothing is stored and the document stays marked,
// whichever connection the refresh goes through. Let go, the same refresh
// is done.
TEST_F(AutoItems, AFileAnotherProgramHoldsIsToldAsSuchAndTheDocumentStaysMarked) {
    const int previousTimeout = Set_Busy_Timeout(100);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(previousTimeout); });
    enum class Way { Own, Callers, Many };
    int n = 0;
    for (const auto hold : {test::OtherConnection::Hold::Immediate, test::OtherConnection::Hold::Exclusive}) {
        for (const Way way : {Way::Own, Way::Callers, Way::Many}) {
            SCOPED_TRACE(int(hold) * 10 + int(way));
            const QString copy = folder.file(QString("held%1.ftd").arg(++n));
            ASSERT_TRUE(QFile::copy(path, copy));
            const QStringList before = contents(copy);
            auto callers = Database::open(copy);
            const auto refresh = [&] {
                switch (way) {
                case Way::Own:
                    return Refresh_Public_Items(copy, 1);
                case Way::Callers:
                    return Refresh_Public_Items(*callers, 1);
                case Way::Many:
                    break;
                }
                return Refresh_Public_Items(copy, QList<qint32>{1, 3});
            };
            messages.clear();
            {
                test::OtherConnection other(copy, hold);
                EXPECT_EQ(refresh(), RefreshResult::FileBusy);
            }
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, u8("文件正被其它程序使用，请稍后再试"));
            EXPECT_TRUE(changed(1, copy));
            EXPECT_EQ(contents(copy), before);

            messages.clear();
            EXPECT_EQ(refresh(), RefreshResult::Done);
            EXPECT_TRUE(messages.empty());
            EXPECT_FALSE(changed(1, copy));
        }
    }
}

TEST_F(AutoItems, OneDocumentOverTheCallersConnection) {
    auto db = Database::open(path);
    bool yielded = false;
    postEvent([&] {
        yielded = true;
        Refresh_Public_Items(*db, 3); // the same template: returns at once
    });
    Refresh_Public_Items(*db, 1);
    EXPECT_TRUE(yielded);
    EXPECT_FALSE(db->inTransaction());
    EXPECT_FALSE(changed(1));
    EXPECT_TRUE(changed(3));
    for (const Expected& e : kRefreshed)
        EXPECT_EQ(stored(1, e.item).toStdString(), e.content) << e.item;
    db->dropField("TaoDa", "isChange");
    Refresh_Public_Items(*db, 3);
    expectUpgradeMessage();
}

TEST_F(AutoItems, WhatAnotherProgramStoresMeanwhileIsReadByTheNextItem) {
    // Another program empties the settings table while 金额, the first item,
    // is computed, not during a yield: the items after it see no row there.
    bool emptied = false;
    Set_Expression_Clock([&] {
        if (!emptied) Database::open(App().SettingsDBFile)->execute("delete * from [ini]");
        emptied = true;
        return QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30));
    });
    const QString settingsCopy = folder.file("settings.copy");
    ASSERT_TRUE(QFile::copy(App().SettingsDBFile, settingsCopy));
    const auto restoreSettings = qScopeGuard([&] {
        QFile::remove(App().SettingsDBFile);
        QFile::copy(settingsCopy, App().SettingsDBFile);
    });
    for (const bool callers : {false, true}) {
        SCOPED_TRACE(callers ? "over the caller's connection" : "over its own connection");
        const QString file = folder.file(QString("another%1.ftd").arg(callers));
        ASSERT_TRUE(QFile::copy(path, file));
        emptied = false;
        if (callers)
            Refresh_Public_Items(*Database::open(file), 1);
        else
            Refresh_Public_Items(file, 1);
        ASSERT_TRUE(emptied);
        const auto value = [&](const char* item) {
            return scalar(file, "select [Content] from [td_Item] where [TaoDa_id] = 1 and [TheName] = ?",
                          {u8(item)})
                .toText()
                .toStdString();
        };
        EXPECT_EQ(value("金额"), "50");
        EXPECT_EQ(value("带空格"), "") << "nothing is computed without a row in the settings table";
        QFile::remove(App().SettingsDBFile);
        QFile::copy(settingsCopy, App().SettingsDBFile);
    }
}

TEST_F(AutoItems, DocumentEditedWhileItIsComputedKeepsItsMarkWhateverTheConnection) {
    // At the second yield, after 金额 was computed from 单价 and before the
    // rest.
    struct Edit {
        const char* what;
        std::function<void(Database& db)> edit;
        QList<bool> marks; // documents 1 to 3
    };
    const std::vector<Edit> edits = {
        {"the change stamp of an edit",
         [](Database& db) { TemplateStore(db).Stamp_Edit(1, u8("编辑员")); },
         {true, false, true}},
        // An edit within the second of the one before stamps the same time
        // and operator: only the value shows it.
        {"a value changed, the stamp the same",
         [](Database& db) {
             db.execute("update [td_Item] set [Content] = '20' where [TaoDa_id] = 1 and [TheName] = ?",
                        {u8("单价")});
         },
         {true, false, true}},
        {"the item definitions changed",
         [](Database& db) {
             db.execute("update [Item] set [Default] = '200' where [TheName] = ?", {u8("常数")});
         },
         {true, false, true}},
        {"a document not being refreshed edited",
         [](Database& db) { TemplateStore(db).Stamp_Edit(2, u8("编辑员")); },
         {false, true, true}},
    };
    // Who refreshes and who edits: a print job refreshes over its own
    // connection, which a window may write through while it yields.
    enum class Connection { RefreshOwn, CallersEditedElsewhere, CallersEditedThroughIt };
    const std::vector<std::pair<const char*, Connection>> connections = {
        {"the refresh's own connection", Connection::RefreshOwn},
        {"the caller's connection, edited through another", Connection::CallersEditedElsewhere},
        {"the caller's connection, edited through it", Connection::CallersEditedThroughIt},
    };
    int n = 0;
    for (const auto& [who, connection] : connections) {
        for (const Edit& e : edits) {
            SCOPED_TRACE(std::string(who) + ": " + e.what);
            const QString file = folder.file(QString("edited%1.ftd").arg(++n));
            ASSERT_TRUE(QFile::copy(path, file));
            std::unique_ptr<Database> callers;
            if (connection != Connection::RefreshOwn) callers = Database::open(file);
            int yields = 0;
            std::function<void()> step = [&] {
                if (++yields == 2) {
                    if (connection == Connection::CallersEditedThroughIt) {
                        e.edit(*callers);
                    } else {
                        auto db = Database::open(file);
                        e.edit(*db);
                    }
                }
                postEvent(step);
            };
            postEvent(step);
            if (callers)
                Refresh_Public_Items(*callers, 1);
            else
                Refresh_Public_Items(file, 1);
            QCoreApplication::removePostedEvents(QCoreApplication::instance());
            EXPECT_GT(yields, 2);
            EXPECT_EQ(QList<bool>({changed(1, file), changed(2, file), changed(3, file)}), e.marks);
            // The values were stored all the same.
            EXPECT_EQ(scalar(file, "select [Content] from [td_Item] where [TaoDa_id] = 1 and [TheName] = ?",
                             {u8("金额")})
                          .toText(),
                      "50");
        }
    }
    EXPECT_TRUE(messages.empty());
}

// ---------------------------------------------------------------- many documents

namespace {

// The template of the AutoItems fixture with more documents: 4 marked and
// without any value rows, 5 marked with every automatic value already right,
// 6 to 8 marked like 1.
class ManyDocuments : public AutoItems {
protected:
    void SetUp() override {
        AutoItems::SetUp();
        const test::TemplateFixture t(path);
        const test::TemplateFixture::Batch batch(t);
        for (int doc = 4; doc <= 8; ++doc)
            t.document({.name = u8("文档"), .changed = true});
        for (const Expected& e : kRefreshed)
            t.value(5, {.item = u8(e.item), .content = u8(e.content)});
        for (int doc = 6; doc <= 8; ++doc)
            for (const test::ItemRow& item : kItems)
                if (!item.automatic) t.value(doc, {.item = u8(item.name), .content = u8(item.value)});
    }

    QString copy(const QString& name) {
        const QString file = folder.file(name);
        QFile::remove(file);
        EXPECT_TRUE(QFile::copy(path, file));
        return file;
    }
    // Every document's mark, in id order.
    QList<bool> marks(const QString& file) const {
        auto db = Database::open(file);
        QList<bool> out;
        for (auto rs = db->openRecordset("select [isChange] from [TaoDa] order by [id]"); !rs->isEOF();
             rs->MoveNext())
            out << rs->value(0).toBool();
        return out;
    }
    qint64 automaticRows(int doc) const {
        return scalar(path, "select count(*) from [td_Item] where [TaoDa_id] = ? and [isPublic] = True",
                      {qint64(doc)})
            .toLong();
    }
};

const QList<qint32> kAllDocuments = {1, 2, 3, 4, 5, 6, 7, 8};

// Rows as lines, to show where two lists differ.
std::string lines(const QStringList& rows) {
    return rows.join(u'\n').toStdString();
}

} // namespace

TEST_F(ManyDocuments, StoresWhatTheOneDocumentRefreshStoresWhateverTheGroups) {
    struct Case {
        const char* what;
        QList<qint32> ids;
        RefreshBatching batching;
    };
    const std::vector<Case> cases = {
        {"all in one group", kAllDocuments, {}},
        {"one document a group", kAllDocuments, {.documents = 1}},
        {"groups of three", kAllDocuments, {.documents = 3}},
        {"groups ended by time", kAllDocuments, {.documents = 100, .milliseconds = 0}},
        {"unmarked, temporary, missing and repeated ids", {2, 0, -1, 99, 6, 1, 6, 4}, {.documents = 2}},
        {"backwards", {8, 7, 6, 5, 4, 3, 2, 1}, {.documents = 3}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString one = copy(QString("one%1.ftd").arg(++n));
        const QString many = copy(QString("many%1.ftd").arg(n));
        for (qint32 id : c.ids)
            Refresh_Public_Items(one, id);
        Refresh_Public_Items(many, c.ids, c.batching);
        EXPECT_EQ(lines(allValues(many)), lines(allValues(one)));
        EXPECT_EQ(marks(many), marks(one));
        EXPECT_NE(allValues(many), allValues(path)) << "something was refreshed";
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(ManyDocuments, WhatIsStoredWhileTheRefreshYieldsIsReadByTheNextComputation) {
    // Stored at the second yield of document 6, after its 金额 was computed
    // and before its 带空格: documents 1, 3, 4 and 5 come first, 13 yields
    // each (12 automatic items and the end).
    constexpr int kSecondYieldOfDocument6 = 4 * 13 + 2;
    struct Case {
        const char* what;
        std::function<void(const QString& file)> store;
        const char* amount;  // 金额 of document 6
        const char* plusOne; // 带空格, [单价] + 1
    };
    const std::vector<Case> cases = {
        {"a value of the document",
         [](const QString& file) {
             Database::open(file)->execute(
                 "update [td_Item] set [Content] = '20' where [TaoDa_id] = 6 and [TheName] = ?",
                 {u8("单价")});
         },
         "50", "21"},
        {"the settings table emptied: nothing is computed",
         [](const QString&) { Database::open(App().SettingsDBFile)->execute("delete * from [ini]"); }, "50",
         ""},
    };
    const QString settingsCopy = folder.file("settings.copy");
    ASSERT_TRUE(QFile::copy(App().SettingsDBFile, settingsCopy));
    const auto restoreSettings = [&] {
        QFile::remove(App().SettingsDBFile);
        QFile::copy(settingsCopy, App().SettingsDBFile);
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString one = copy(QString("one%1.ftd").arg(++n));
        const QString many = copy(QString("many%1.ftd").arg(n));
        int yields = 0;
        QString file;
        std::function<void()> step = [&] {
            if (++yields == kSecondYieldOfDocument6) c.store(file);
            postEvent(step);
        };
        const auto storeAtYield = [&](const QString& target) {
            yields = 0;
            file = target;
            postEvent(step);
        };
        storeAtYield(one);
        for (qint32 id : kAllDocuments)
            Refresh_Public_Items(one, id);
        QCoreApplication::removePostedEvents(QCoreApplication::instance());
        restoreSettings();
        storeAtYield(many);
        Refresh_Public_Items(many, kAllDocuments);
        QCoreApplication::removePostedEvents(QCoreApplication::instance());
        restoreSettings();

        EXPECT_EQ(lines(allValues(many)), lines(allValues(one)));
        const auto value = [&](const char* item) {
            return scalar(many, "select [Content] from [td_Item] where [TaoDa_id] = 6 and [TheName] = ?",
                          {u8(item)})
                .toText()
                .toStdString();
        };
        EXPECT_EQ(value("金额"), c.amount);
        EXPECT_EQ(value("带空格"), c.plusOne);
        EXPECT_EQ(scalar(many, "select [Content] from [td_Item] where [TaoDa_id] = 3 and [TheName] = ?",
                         {u8("带空格")})
                      .toText()
                      .toStdString(),
                  "13.5")
            << "documents computed before";
    }
}

TEST_F(ManyDocuments, WhatAnotherProgramStoresIsReadFromTheNextDocumentOn) {
    // Another program empties the settings table while the refresh runs,
    // between two computations and not during a yield: the clock is read by
    // the computations.
    int reads = 0;
    Set_Expression_Clock([&] {
        if (++reads == 20) Database::open(App().SettingsDBFile)->execute("delete * from [ini]");
        return QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30));
    });
    Refresh_Public_Items(path, kAllDocuments);
    ASSERT_GT(reads, 40);
    EXPECT_EQ(stored(1, "带空格"), "13.5");
    EXPECT_EQ(stored(8, "带空格"), "") << "nothing is computed without a row in the settings table";
}

TEST_F(ManyDocuments, YieldsOncePerItemAndDocumentAndNotForDocumentsNotMarked) {
    // The documents marked among these: 1, 3, 4, 5.
    int yields = 0;
    std::function<void()> count = [&] {
        ++yields;
        postEvent(count);
    };
    postEvent(count);
    Refresh_Public_Items(path, {2, 1, 3, 4, 5, -1}, {.documents = 2});
    const int automatic =
        int(std::count_if(kItems.begin(), kItems.end(), [](auto& i) { return i.automatic; }));
    EXPECT_EQ(yields, 4 * (automatic + 1));
    QCoreApplication::removePostedEvents(QCoreApplication::instance());
}

TEST_F(ManyDocuments, AnotherWindowWritesDuringTheYieldsWithoutWaitingAndItsMarkStays) {
    // A write that had to wait for the refresh would wait the whole timeout,
    // the refresh being unable to go on until the event that waits returns.
    const int previousTimeout = Set_Busy_Timeout(200);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(previousTimeout); });

    int writes = 0;
    std::vector<std::string> failures;
    bool remarked = false;
    bool refreshing = true;
    std::function<void()> edit = [&] {
        if (!refreshing) return;
        try {
            auto db = Database::open(path);
            db->execute("update [td_Item] set [Content] = ? where [TaoDa_id] = 7 and [TheName] = ?",
                        {QString::number(++writes), u8("名称")});
            // At its second yield (documents 1, 3, 4 and 5 come first, 13
            // yields each) document 6 is being computed; edited now, it
            // keeps its mark and is computed again the next time.
            if (writes == 4 * 13 + 2) {
                TemplateStore(*db).Stamp_Edit(6, u8("编辑员"));
                remarked = true;
            }
        } catch (const DbError& e) {
            failures.push_back(e.description().toStdString());
        }
        postEvent(edit);
    };
    postEvent(edit);
    Refresh_Public_Items(path, kAllDocuments, {.documents = 2});
    refreshing = false;
    QCoreApplication::processEvents();

    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_GT(writes, 40);
    EXPECT_TRUE(remarked);
    // Document 7's 名称, which its 引名 is computed from, kept changing while
    // it was computed: the value stored is already out of date, so it keeps
    // its mark too.
    EXPECT_EQ(marks(path), (QList<bool>{false, false, false, false, false, true, true, false}));
    EXPECT_EQ(stored(7, "名称"), QString::number(writes));
    EXPECT_EQ(stored(8, "金额"), "50");
    EXPECT_TRUE(messages.empty());
}

TEST_F(ManyDocuments, FailureStopsWithOneMessageKeepsTheStoredGroupsAndMarksTheRestAgain) {
    // While document 4, the third marked one, is being computed (the first
    // group is stored), another window takes the item definitions away.
    std::function<void()> damage = [&] {
        if (automaticRows(1) == 0) {
            postEvent(damage);
            return;
        }
        Database::open(path)->dropTable("Item");
    };
    postEvent(damage);
    // Groups of two documents, however long a busy machine takes to compute
    // them.
    EXPECT_NO_THROW(Refresh_Public_Items(path, kAllDocuments, {.documents = 2, .milliseconds = 1000 * 1000}));
    expectUpgradeMessage();
    // The first group, stored before the failure.
    for (int doc : {1, 3}) {
        EXPECT_FALSE(changed(doc)) << doc;
        EXPECT_EQ(stored(doc, "金额"), "50") << doc;
    }
    // The group being computed could not be stored: still marked. The rest
    // was never begun.
    for (int doc : {4, 5, 6, 7, 8})
        EXPECT_TRUE(changed(doc)) << doc;
    EXPECT_EQ(automaticRows(4), 0);
    EXPECT_EQ(automaticRows(6), 0);
}

TEST_F(ManyDocuments, AnotherRefreshOfTheTemplateDuringTheYieldsDoesNothing) {
    bool ran = false;
    postEvent([&] {
        ran = true;
        Refresh_Public_Items(path, 3);
        Refresh_Public_Items(path, {3, 6});
        Refresh_Public_Items(other, {1, 3});
    });
    Refresh_Public_Items(path, {1, 4});

    EXPECT_TRUE(ran);
    EXPECT_EQ(marks(path), (QList<bool>{false, false, true, false, true, true, true, true}));
    EXPECT_EQ(stored(3, "金额"), "");
    EXPECT_EQ(marks(other), (QList<bool>{false, false, false}));
    EXPECT_TRUE(messages.empty());

    Refresh_Public_Items(path, {3, 6});
    EXPECT_EQ(stored(3, "金额"), "50");
    EXPECT_EQ(stored(6, "金额"), "50");
}

TEST_F(ManyDocuments, DocumentEditedWhileItIsComputedKeepsItsMark) {
    // At the second yield of document 6, after its 金额 was computed from 单价
    // and before the rest; all marked documents in one group, however long
    // it takes.
    constexpr int kSecondYieldOfDocument6 = 4 * 13 + 2;
    struct Case {
        const char* what;
        std::function<void(Database& db)> edit;
        QList<bool> marks; // by document id, 1 to 8
    };
    const std::vector<Case> cases = {
        {"the change stamp of an edit",
         [](Database& db) { TemplateStore(db).Stamp_Edit(6, u8("编辑员")); },
         {false, false, false, false, false, true, false, false}},
        // An edit within the second of the one before stamps the same time
        // and operator: only the value shows it.
        {"a value changed, the stamp the same",
         [](Database& db) {
             db.execute("update [td_Item] set [Content] = '20' where [TaoDa_id] = 6 and [TheName] = ?",
                        {u8("单价")});
         },
         {false, false, false, false, false, true, false, false}},
        // The definitions marked every document, those computed before too.
        {"the item definitions changed",
         [](Database& db) {
             db.execute("update [Item] set [Default] = '200' where [TheName] = ?", {u8("常数")});
             db.execute("Update TaoDa set ischange=true");
         },
         {true, true, true, true, true, true, true, true}},
        {"a document not being refreshed edited",
         [](Database& db) { TemplateStore(db).Stamp_Edit(2, u8("编辑员")); },
         {false, true, false, false, false, false, false, false}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = copy(QString("edited%1.ftd").arg(++n));
        int yields = 0;
        std::function<void()> step = [&] {
            if (++yields == kSecondYieldOfDocument6) {
                auto db = Database::open(file);
                c.edit(*db);
            }
            postEvent(step);
        };
        postEvent(step);
        Refresh_Public_Items(file, kAllDocuments, {.documents = 50, .milliseconds = 1000 * 1000});
        QCoreApplication::removePostedEvents(QCoreApplication::instance());
        EXPECT_GT(yields, kSecondYieldOfDocument6);
        EXPECT_EQ(marks(file), c.marks);
        // Every value was stored all the same, as the one-document refresh
        // stores them.
        EXPECT_EQ(scalar(file, "select [Content] from [td_Item] where [TaoDa_id] = 8 and [TheName] = ?",
                         {u8("金额")})
                      .toText(),
                  "50");
    }
    EXPECT_TRUE(messages.empty());
}

// ---------------------------------------------------------------- killed half-way

namespace {

// The template of ManyDocuments with 22 more marked documents like 6: 29
// marked documents in all.
class KilledRefresh : public ManyDocuments {
protected:
    void SetUp() override {
        ManyDocuments::SetUp();
        const test::TemplateFixture t(path);
        const test::TemplateFixture::Batch batch(t);
        for (int doc = 9; doc <= 30; ++doc) {
            t.document({.name = u8("文档"), .changed = true});
            for (const test::ItemRow& item : kItems)
                if (!item.automatic) t.value(doc, {.item = u8(item.name), .content = u8(item.value)});
        }
        for (int doc = 1; doc <= 30; ++doc)
            ids << doc;
    }

    // Each document's rows, whatever order they were added in.
    QMap<qint64, QStringList> documentValues(const QString& file) const {
        auto db = Database::open(file);
        QMap<qint64, QStringList> out;
        for (auto rs = db->openRecordset("select * from [td_Item]"); !rs->isEOF(); rs->MoveNext())
            out[rs->value("TaoDa_id").toLong()] << rs->value("TheName").toText() + '|' +
                                                       rs->value("Content").toText() + '|' +
                                                       rs->value("isPublic").toText();
        for (QStringList& rows : out)
            rows.sort();
        return out;
    }

    // Starts `refresh` in a child process that is killed (SIGKILL, no
    // clean-up of any kind) at its `yield`-th yield to window events.
    static pid_t startKilledAt(int yield, const std::function<void()>& refresh) {
        const pid_t child = fork();
        if (child == 0) {
            int yields = 0;
            std::function<void()> step = [&] {
                if (++yields == yield) raise(SIGKILL);
                postEvent(step);
            };
            postEvent(step);
            refresh();
            _exit(0); // not killed: the refresh ended first
        }
        return child;
    }
    static pid_t startKilledAt(const QString& file, const QList<qint32>& ids, const RefreshBatching& batching,
                               int yield) {
        return startKilledAt(yield, [&] { Refresh_Public_Items(file, ids, batching); });
    }

    // Waits for the children; the status of each, in order.
    static std::vector<int> statusesOf(const std::vector<pid_t>& children) {
        std::vector<int> out;
        for (const pid_t child : children) {
            int status = 0;
            EXPECT_EQ(waitpid(child, &status, 0), child);
            out.push_back(status);
        }
        return out;
    }
    static bool killed(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

    QList<qint32> ids;
};

} // namespace

TEST_F(KilledRefresh, NoDocumentIsLeftMarkedUpToDateWithoutItsValues) {
    // Groups of four documents, whatever the time they take.
    const RefreshBatching batching{.documents = 4, .milliseconds = 1000 * 1000};
    const QString whole = copy("whole.ftd");
    Refresh_Public_Items(whole, ids, batching);
    ASSERT_EQ(marks(whole), QList<bool>(30, false));
    const QMap<qint64, QStringList> expected = documentValues(whole);

    constexpr int kYieldsPerDocument = 13; // 12 automatic items and the end
    constexpr int kMarked = 29;
    // The first yield; the last of a document and the first of the next; the
    // first after a group was stored and a few inside groups; the very last.
    // The children run side by side, each on its own copy of the template.
    std::vector<int> kills;
    std::vector<pid_t> children;
    for (const int kill : {1, 13, 14, 4 * 13, 4 * 13 + 1, 4 * 13 + 5, 8 * 13 + 1, 150, 17 * 13 + 3, 250, 300,
                           kMarked * kYieldsPerDocument}) {
        const pid_t child = startKilledAt(copy(QString("killed%1.ftd").arg(kill)), ids, batching, kill);
        ASSERT_GT(child, 0);
        kills.push_back(kill);
        children.push_back(child);
    }
    const std::vector<int> statuses = statusesOf(children);
    for (size_t i = 0; i < children.size(); ++i) {
        const int kill = kills[i];
        SCOPED_TRACE(kill);
        ASSERT_TRUE(killed(statuses[i])) << "the refresh ended before it was killed";
        const QString file = folder.file(QString("killed%1.ftd").arg(kill));

        const QList<bool> left = marks(file);
        const QMap<qint64, QStringList> killed = documentValues(file);
        int refreshed = 0;
        for (int doc = 1; doc <= 30; ++doc) {
            if (left[doc - 1]) continue;
            if (doc != 2) ++refreshed;
            EXPECT_EQ(lines(killed.value(doc)), lines(expected.value(doc)))
                << "document " << doc << " is marked up to date";
        }
        // The groups stored before the group being computed, none lost.
        const int computing = (kill - 1) / kYieldsPerDocument;
        EXPECT_EQ(refreshed, computing / 4 * 4);

        // Refreshed again, every document gets its values.
        Refresh_Public_Items(file, ids, batching);
        EXPECT_EQ(marks(file), QList<bool>(30, false));
        EXPECT_EQ(documentValues(file), expected);
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(KilledRefresh, OneDocumentKilledAtAnyYieldStaysMarkedWithItsRowsAsTheyWere) {
    const QString whole = copy("whole.ftd");
    Refresh_Public_Items(whole, 6);
    ASSERT_FALSE(changed(6, whole));
    const QMap<qint64, QStringList> before = documentValues(path);
    const QMap<qint64, QStringList> expected = documentValues(whole);
    ASSERT_NE(expected.value(6), before.value(6));

    // Over a connection of its own, or over the caller's as a print job
    // refreshes its document; at each of the document's 13 yields (12
    // automatic items and the end). The children run side by side.
    struct Child {
        QString file;
        bool callers;
        int kill;
    };
    std::vector<Child> runs;
    std::vector<pid_t> children;
    for (const bool callers : {false, true}) {
        for (int kill = 1; kill <= 13; ++kill) {
            const Child c{copy(QString("one%1-%2.ftd").arg(callers).arg(kill)), callers, kill};
            const pid_t child = startKilledAt(kill, [&] {
                if (c.callers) {
                    auto db = Database::open(c.file);
                    Refresh_Public_Items(*db, 6);
                } else {
                    Refresh_Public_Items(c.file, 6);
                }
            });
            ASSERT_GT(child, 0);
            runs.push_back(c);
            children.push_back(child);
        }
    }
    const std::vector<int> statuses = statusesOf(children);
    for (size_t i = 0; i < runs.size(); ++i) {
        const Child& c = runs[i];
        SCOPED_TRACE(
            QString("%1, killed at yield %2").arg(c.callers ? "caller's" : "own").arg(c.kill).toStdString());
        ASSERT_TRUE(killed(statuses[i])) << "the refresh ended before it was killed";
        EXPECT_TRUE(changed(6, c.file)) << "marked up to date without its values";
        EXPECT_EQ(documentValues(c.file), before);

        // Refreshed again, the document gets its values.
        Refresh_Public_Items(c.file, 6);
        EXPECT_FALSE(changed(6, c.file));
        EXPECT_EQ(documentValues(c.file), expected);
    }

    // Not killed before its end, it stores everything and clears the mark.
    const QString ended = copy("ended.ftd");
    const std::vector<int> endedStatus =
        statusesOf({startKilledAt(14, [&] { Refresh_Public_Items(ended, 6); })});
    ASSERT_TRUE(WIFEXITED(endedStatus[0]));
    EXPECT_FALSE(changed(6, ended));
    EXPECT_EQ(documentValues(ended), expected);
    EXPECT_TRUE(messages.empty());
}
