#pragma once

#include <QString>

#include <vector>

namespace jh {

// A path as the library stores it: a leading program folder written as
// "App.Path\" (the rest kept as it is).
QString Library_Path_For_Storage(const QString& path, const QString& macro = QStringLiteral("App.Path\\"));

// One row of the library as the lists show it.
struct LibraryEntry {
    qint64 id = 0;
    QString name; // TheName as stored; Null reads as empty
    QString path; // files: the stored path with its macros expanded
};

// What marking a template as frequently used came to.
enum class FrequentAddResult {
    Added,         // a row was added (or adding failed unreported)
    AlreadyListed, // a row with the same stored path is there
    NotListable,   // the temporary template: nothing is done
};

// The template library in the settings database: the categories (table
// TreeList1) with the files registered under them (TreeList2), and the
// frequently used templates (Model). Only rows change here: no template file
// is ever copied, moved or deleted.
//
// Every operation works on the main window's shared settings connection,
// taken at the call. Without one the readers give nothing and the writers
// do nothing (false, or id 0). Readers skip what they cannot read; writers
// pass database errors on as DbError.
class TemplateLibrary {
public:
    // Which files of a category to list.
    enum class Files {
        Existing, // those whose expanded path is not blank and names a file
        All,      // every row, whether or not its file is there
    };

    // Categories in table order (path empty); a category that cannot be
    // read is left out.
    std::vector<LibraryEntry> Categories() const;
    std::vector<LibraryEntry> Category_Files(qint64 categoryId, Files which = Files::Existing) const;
    // The expanded path of a registered file; empty when there is none.
    QString File_Path(qint64 fileId) const;

    // A new category with the given name; its id.
    qint64 Add_Category(const QString& name) const;
    // Registers a file under a category with its shown name; the path is
    // stored with the program folder as "App.Path\". The new row's id.
    qint64 Add_File(qint64 categoryId, const QString& path, const QString& name) const;
    // Rename a category or a file: the name is stored trimmed; a blank name
    // is refused (false) and nothing is stored.
    bool Rename_Category(qint64 id, const QString& name) const;
    bool Rename_File(qint64 id, const QString& name) const;
    // Deleting a category leaves its file rows, which are then no longer
    // shown.
    bool Delete_Category(qint64 id) const;
    bool Remove_File(qint64 id) const;

    // The frequently used templates to list, in table order: rows with an
    // id above 0 whose expanded path is not blank and names a file. A row
    // without an id, or one that cannot be read, ends the list there.
    std::vector<LibraryEntry> Frequently_Used() const;
    // Marks a template as frequently used: the name is its file name less
    // its last four characters (empty for a shorter name), the path stored
    // as Library_Path_For_Storage gives it. A row whose stored path matches
    // (as the database compares text) makes it AlreadyListed. Failing steps
    // are passed over: a row that cannot be added still gives Added.
    FrequentAddResult Add_Frequently_Used(const QString& path) const;
    // Stores the name exactly as given (the list trims it when it shows it).
    bool Rename_Frequently_Used(qint64 id, const QString& name) const;
    bool Remove_Frequently_Used(qint64 id) const;
    // Makes an existing template the one opened at start: the global setting
    // "启动文档" with the program folder written as "APP.Path\". False, and
    // nothing stored, when the file does not exist.
    bool Set_Startup_Document(const QString& path) const;
};

} // namespace jh
