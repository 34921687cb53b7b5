#pragma once

#include "core/DataStores.h"
#include "platform/db/Database.h"

#include <QString>

#include <sqlite3.h>

namespace jh {

// A template at path with `boxes` items, a box each on page 0 in a grid of
// 10 columns, and `documents` documents with a value of every item; made
// with SQLite's own statements, so that the time measured is the canvas's.
inline QString Page_Template(const QString& path, int boxes, int documents) {
    Create_Reference_Template(path);
    auto db = Database::open(path);
    const QByteArray sql =
        QStringLiteral(
            "begin;"
            "insert into ini (KeyName, KeyValue, Remark) values ('纸张宽度', '297', ''), ('纸张高度', "
            "'420', '');"
            "with recursive n(i) as (select 0 union all select i+1 from n where i<{boxes}-1) "
            "insert into Item (TheName, DataType, isPublic, Auto_ID, Content) "
            "select '项目'||i, case when i%3=0 then '数字' else '文本' end, 0, i+1, (i*7.25)||'' from n;"
            "insert into Coordinate (Item, Page, X, Y, X1, Y1, Cols, XSW, BigRMB, isSYS) "
            "select TheName, 0, 5+((Auto_ID-1)%10)*28.5, 5+((Auto_ID-1)/10)*13.5, "
            "30+((Auto_ID-1)%10)*28.5, 15+((Auto_ID-1)/10)*13.5, "
            "case when Auto_ID%5=0 then 8 else 0 end, case when Auto_ID%5=0 then 2 else 0 end, "
            "case when Auto_ID%7=0 then '0' else null end, 0 from Item;"
            "with recursive d(i) as (select 1 union all select i+1 from d where i<{documents}) "
            "insert into TaoDa (名称, 打印数量, isChange) select '文档 '||i, 0, 0 from d;"
            "insert into td_Item (TaoDa_id, TheName, Content, isPublic, Auto_ID, DataType) "
            "select t.id, it.TheName, '值', 0, it.Auto_ID, it.DataType from TaoDa t, Item it;"
            "commit;")
            .replace(QStringLiteral("{boxes}"), QString::number(boxes))
            .replace(QStringLiteral("{documents}"), QString::number(documents))
            .toUtf8();
    if (sqlite3_exec(db->handle(), sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        qFatal("%s", sqlite3_errmsg(db->handle()));
    return path;
}

} // namespace jh
