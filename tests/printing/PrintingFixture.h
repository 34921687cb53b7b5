#pragma once

// A template for the print runs: documents with a name and a value each, one
// item box on page 0 and one on page 1, and the template window's document
// list over them. Helpers read the print counts and the jobs of a queue.

#include "core/Settings.h"
#include "output/CupsServer.h"
#include "output/Printers.h"
#include "output/TemplateStore.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/draw/Fonts.h"
#include "support/MessageLog.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"

#include <QStringList>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace jh::test {

inline QString u8(const char* s) {
    return QString::fromUtf8(s);
}

class PrintingFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Install_Font_Substitutions(); }

    // A template with `count` documents named doc1, doc2, ...
    void makeTemplate(int count) {
        App().PdfOutputFolder = folder.file(u8("输出"));
        path = folder.newTemplate(QStringLiteral("bill.ftd"));
        const TemplateFixture t(path);
        {
            const TemplateFixture::Batch batch(t);
            t.item({.name = u8("名称")});
            t.item({.name = u8("备注")});
            t.box({.item = u8("名称"), .page = 0, .x = 20, .y = 20, .x1 = 90, .y1 = 28});
            t.box({.item = u8("备注"), .page = 1, .x = 20, .y = 40, .x1 = 90, .y1 = 48});
            for (int id = 1; id <= count; ++id)
                t.document(QStringLiteral("doc%1").arg(id), {{u8("名称"), QStringLiteral("N%1").arg(id)}});
        }
        db = Database::open(path);
        list = db->openRecordset(Documents_Source());
    }

    int printCount(int id) const {
        return static_cast<int>(
            Database::open(path)->scalar(u8("select [打印数量] from [TaoDa] where [id]=?"), {id}).toLong());
    }
    QList<int> printCounts() const {
        QList<int> counts;
        for (int id = 1; id <= documentCount(); ++id)
            counts.append(printCount(id));
        return counts;
    }
    int documentCount() const {
        return static_cast<int>(
            Database::open(path)->scalar(QStringLiteral("select count(*) from [TaoDa]")).toLong());
    }

    // The ids of the documents whose jobs a queue holds or held, in the order
    // the jobs came (their titles end in "_<id>_doc<id>").
    static QList<int> jobDocuments(const QString& queue) {
        cups_job_t* jobs = nullptr;
        const int n =
            cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
        QList<std::pair<int, int>> byId;
        for (int i = 0; i < n; ++i) {
            const QString title = QString::fromUtf8(jobs[i].title);
            const int doc = title.section(u'_', -1).mid(3).toInt();
            byId.append({jobs[i].id, doc});
        }
        if (n > 0) cupsFreeJobs(n, jobs);
        std::sort(byId.begin(), byId.end());
        QList<int> docs;
        for (const auto& [id, doc] : byId)
            docs.append(doc);
        return docs;
    }

    QStringList pdfs() const {
        QStringList files;
        for (const QFileInfo& f :
             QDir(Pdf_Output_Folder()).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files))
            files.append(f.absoluteFilePath());
        return files;
    }

    ProgramFolder folder;
    MessageLog messages;
    QString path;
    std::unique_ptr<Database> db;
    std::unique_ptr<Recordset> list;
};

} // namespace jh::test
