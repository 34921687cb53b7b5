/*
 * Keeps a template's choice of external data source in its file settings and turns it into an open
 * source with rows. Load_Data_Settings and Save_Data_Settings move the six settings between the
 * template and an ExternalSourceChoice. The connect-type list and its index decide the open
 * dialog's filter and whether the database is a folder or a file. ExternalDataModel expands the
 * chosen path, checks it against the type, opens the source and reads the main table into rows_,
 * keeping source_ alongside. Prepare_Related needs an earlier successful Read_Main_Rows: it does
 * nothing while source_ is empty.
 */
#include "printing/ExternalDataSource.h"

#include "core/Paths.h"
#include "core/Settings.h"
#include "platform/base/Text.h"
#include "platform/db/Database.h"
#include "platform/reader/LongWork.h"

#include <QDir>
#include <QFileInfo>

namespace jh {

bool ExternalSourceChoice::hasRelated() const {
    // Trim_Spaces makes a related table or key made only of blanks count as none.
    return !Trim_Spaces(table1).isEmpty() && !Trim_Spaces(fieldKey).isEmpty();
}

ExternalSourceChoice Load_Data_Settings(Database& db) {
    const auto read = [&db](const char* key) { return Get_File_Setting(db, QString::fromLatin1(key)); };
    ExternalSourceChoice c;
    // Only the exact text "1" selects ODBC; any other value, an empty one included, reads as
    // false.
    c.odbc = read("DefaultType") == QStringLiteral("1");
    c.connect = read("Connect");
    // An empty Connect falls back to the first type, so a later Connect_Type_Index finds 0 instead
    // of -1.
    if (c.connect.isEmpty()) c.connect = Connect_Types().first();
    c.dbName = read("DBName");
    c.table = read("Table");
    c.table1 = read("Table1");
    c.fieldKey = read("FieldKey");
    return c;
}

ExternalSourceChoice Load_Data_Settings(const QString& templatePath) {
    // Without an existing file the defaults come back and no database is opened, so nothing is
    // read and nothing is thrown.
    if (templatePath.isEmpty() || !QFileInfo::exists(templatePath)) {
        ExternalSourceChoice c;
        c.connect = Connect_Types().first();
        return c;
    }
    return Load_Data_Settings(*Database::open(templatePath, true));
}

void Save_Data_Settings(Database& db, const ExternalSourceChoice& c) {
    const std::pair<const char*, QString> settings[] = {
        {"DefaultType", c.odbc ? QStringLiteral("1") : QStringLiteral("0")},
        {"Connect", c.connect},
        {"DBName", c.dbName},
        {"Table", c.table},
        {"Table1", c.table1},
        {"FieldKey", c.fieldKey}};
    // All six writes share one transaction; if a Save_File_Setting throws, commit is never
    // reached.
    Transaction together(db);
    for (const auto& [key, value] : settings)
        Save_File_Setting(db, QString::fromLatin1(key), value);
    together.commit();
}

void Save_Data_Settings(const QString& templatePath, const ExternalSourceChoice& c) {
    // A path that is empty or names no file returns silently, so no template is created here.
    if (templatePath.isEmpty() || !QFileInfo::exists(templatePath)) return;
    Save_Data_Settings(*Database::open(templatePath), c);
}

const QStringList& Connect_Types() {
    // Connect_Type_Filter and Connect_Type_Is_Folder test these positions by number, so inserting
    // or reordering an entry shifts their ranges.
    static const QStringList types = {
        QStringLiteral("Access"),       QStringLiteral("dBASE III;"),    QStringLiteral("dBASE IV;"),
        QStringLiteral("dBASE 5;"),     QStringLiteral("Paradox 3.x ;"), QStringLiteral("Paradox 4.x;"),
        QStringLiteral("Paradox 5.x;"), QStringLiteral("FoxPro 2.0;"),   QStringLiteral("FoxPro 2.5;"),
        QStringLiteral("FoxPro 2.6;"),  QStringLiteral("FoxPro 3.0;"),   QStringLiteral("Lotus wk1;"),
        QStringLiteral("Lotus wk3;"),   QStringLiteral("Lotus wk4;"),    QStringLiteral("Excel 3.0;"),
        QStringLiteral("Excel 4.0;"),   QStringLiteral("Excel 5.0;"),    QStringLiteral("Excel 8.0;"),
        QStringLiteral("Text;")};
    return types;
}

int Connect_Type_Index(const QString& connect) {
    return int(Connect_Types().indexOf(connect));
}

QString Connect_Type_Filter(int index) {
    // For example, index 3 falls in 1..3 and gets the dbf filter, and index 11 gets both the wk1
    // and the wks patterns; -1 and any index past 18 get an empty filter.
    if (index == 0) return QStringLiteral("*.mdb|*.mdb");
    if ((index >= 1 && index <= 3) || (index >= 7 && index <= 10)) return QStringLiteral("*.dbf|*.dbf");
    if (index >= 4 && index <= 6) return QStringLiteral("*.DB|*.DB");
    if (index == 11) return QStringLiteral("*.wk1;*.wks|*.wk1;*.wks");
    if (index == 12) return QStringLiteral("*.wk3|*.wk3");
    if (index == 13) return QStringLiteral("*.wk4|*.wk4");
    if (index >= 14 && index <= 17) return QStringLiteral("*.xls|*.xls");
    if (index == 18) return QStringLiteral("*.txt;*.csv;*.tab;*.asc|*.txt;*.csv;*.tab;*.asc");
    return {};
}

bool Connect_Type_Is_Folder(int index) {
    // Access (0), the Lotus types (11..13) and the Excel types (14..17) are the ones whose
    // database is a single file.
    return (index >= 1 && index <= 10) || index == 18;
}

QString Browsed_Database_Path(int typeIndex, const QString& chosenFile, const QString& templatePath) {
    QString path = chosenFile;
    if (Connect_Type_Is_Folder(typeIndex)) {
        // Both kinds of separator are searched. For "C:\data\orders.dbf" last is 7 and the result
        // is "C:\data\", keeping the trailing separator; a name without any separator gives an
        // empty text.
        const qsizetype last = qMax(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
        return path.left(last + 1);
    }
    const QString folder = Get_Dir_Of_Path(templatePath);
    // With an empty folder or the bare root the chosen file is returned unchanged, without any
    // replacement.
    if (folder.isEmpty() || folder == QStringLiteral("/")) return path;
    path.replace(folder, QStringLiteral("File.Path\\"), Qt::CaseInsensitive);
    return path;
}

QString ExternalDataModel::databasePath() const {
    return Expand_Path_Macros(choice.dbName, templatePath_);
}

namespace {

// Where the reader of a connect text finds its tables: the files of a folder
// (dBASE, FoxPro, Paradox, text tables) or one file (Access, Excel, Lotus, a
// connect text of its own, read as Access).
bool readsFolder(const QString& connect) {
    return External_Kind_Is_Folder(External_Kind(connect));
}

} // namespace

bool ExternalDataModel::databaseUsable() const {
    // ODBC is recognised either by the flag or by a connect text the reader classifies as ODBC,
    // and then there is no path to check.
    if (choice.odbc || External_Kind(choice.connect) == ExternalKind::Odbc) return true;
    const QString path = databasePath();
    if (Trim_Spaces(path).isEmpty()) return false;
    const QFileInfo info(path);
    // A folder passes only for a type that reads a folder, and only when it holds at least one
    // file; entryList lists files only, so subfolders alone do not count.
    if (info.isDir()) return readsFolder(choice.connect) && !QDir(path).entryList(QDir::Files).isEmpty();
    return info.exists() && !readsFolder(choice.connect);
}

QString ExternalDataModel::Database_Path_Problem() const {
    if (choice.odbc || External_Kind(choice.connect) == ExternalKind::Odbc) return {};
    const QString path = databasePath();
    // A blank path gets no message here; databaseUsable returns false for it.
    if (Trim_Spaces(path).isEmpty()) return {};
    const QFileInfo info(path);
    const QString shown = QDir::toNativeSeparators(path);
    const QString type = Trim_Spaces(choice.connect);
    // The checks run in order: a missing path is reported first, then a folder where a file is
    // read, then a file where a folder is read.
    if (!info.exists())
        return QStringLiteral("找不到数据库“%1”。\n请在“第一步：选择数据”中重新选择数据库。").arg(shown);
    if (info.isDir() && !readsFolder(choice.connect))
        return QStringLiteral("数据类型为“%1”时，数据库是一个文件，而“%2”是一个文件夹。\n"
                              "请在“第一步：选择数据”中选择数据库文件，或者选择与它相符的数据类型。")
            .arg(type, shown);
    if (!info.isDir() && readsFolder(choice.connect))
        return QStringLiteral("数据类型为“%1”时，数据库是数据表文件所在的文件夹，而“%2”是一个文件。\n"
                              "请在“第一步：选择数据”中选择文件夹，或者选择与它相符的数据类型。")
            .arg(type, shown);
    return {};
}

std::unique_ptr<ExternalSource> ExternalDataModel::Open_Source() const {
    return Open_External_Source(choice.odbc, choice.connect, databasePath());
}

QStringList ExternalDataModel::Load_Table_List() const {
    if (!databaseUsable()) return {};
    const QStringList all = Open_Source()->tableNames();
    // The engine's tables of an Access file, of a file named by a connect
    // text of its own (read as Access), and of an ODBC source (whose driver
    // may serve an Access file, and break on them) are not the user's.
    const int index = Connect_Type_Index(choice.connect);
    // Every listed type other than Access returns the names without filtering.
    if (!choice.odbc && index != 0 && index != -1) return all;
    QStringList out;
    for (const QString& t : all)
        if (!Is_Engine_Table(t)) out.append(t);
    return out;
}

QStringList ExternalDataModel::Open_Main_Table() const {
    if (!databaseUsable()) return {};
    QStringList names;
    // A fresh source is opened for each call rather than the one kept in source_.
    for (const ExternalField& f : Open_Source()->fields(choice.table))
        names.append(f.name);
    return names;
}

void ExternalDataModel::Read_Main_Rows(bool onlyUnprinted) {
    // The rows shown so far stay whole until the new ones are (the window
    // paints them while it waits).
    Long_Work_Begin(choice.table);
    try {
        std::unique_ptr<ExternalSource> source = Open_Source();
        ExternalTable rows =
            onlyUnprinted ? source->readUnprinted(choice.table) : source->readTable(choice.table);
        source_ = std::move(source);
        rows_ = std::move(rows);
        onlyUnprinted_ = onlyUnprinted;
    } catch (...) {
        // On any exception, a stop included, the rows read earlier are dropped before rethrowing,
        // so the model ends with no rows and no source, not the previous table.
        Clear_Rows();
        throw;
    }
    // The current row is set only after a successful read: 0 when there are rows, -1 for an empty
    // table.
    currentRow = rows_.rows.isEmpty() ? -1 : 0;
}

void ExternalDataModel::Clear_Rows() {
    source_.reset();
    rows_ = ExternalTable();
    currentRow = -1;
}

void ExternalDataModel::Prepare_Related() {
    if (!source_ || !choice.hasRelated()) return;
    // The key is looked up among the fields already read, so Read_Main_Rows must have run with the
    // key among its fields.
    const int key = rows_.fieldIndex(choice.fieldKey);
    if (key < 0) return; // each bill then reports the missing field
    // The key's values take the type of their field.
    VarType keyType = VarType::Double;
    // For example, a Memo key field is passed as Text and a Date field as Date; a number, a
    // boolean or any other field type is passed as Double.
    switch (rows_.fields[key].type) {
    case FieldType::Text:
    case FieldType::Memo:
        keyType = VarType::Text;
        break;
    case FieldType::Date:
        keyType = VarType::Date;
        break;
    default:
        break;
    }
    Long_Work_Begin(choice.table1);
    source_->prepareRelated(choice.table1, choice.fieldKey, keyType);
}

QStringList ExternalDataModel::Grid_Columns() const {
    QStringList columns;
    for (const ExternalField& f : rows_.fields)
        if (f.name != choice.fieldKey) columns.append(f.name);
    if (!choice.fieldKey.isEmpty()) columns.prepend(choice.fieldKey);
    return columns;
}

bool ExternalDataModel::Has_Print_Count() const {
    for (const ExternalField& f : rows_.fields)
        if (f.name.toUpper() == QStringLiteral("PRINTCOUNT")) return true;
    return false;
}

} // namespace jh
