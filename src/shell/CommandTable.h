#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace jh {

// The commands of the main window, one for each entry of the command table.
enum class Command {
    EditRedo,
    EditUndo,
    RepDataFind,
    RepPrintView,
    RepPrint,
    RepFields,
    RepSave,
    FileGroupPrint,
    SaveToDatum,
    EditDatum,
    DefineDatum,
    AddToDocument,
    FileExit,
    FilePW,
    FontLock,
    FilePrintData,
    EditF4,
    FileSystem,
    FileCYGS,
    FileUP,
    FileUPAll,
    FileZip,
    FileXF,
    PicBack,
    PicFile,
    FilePrintPreview,
    PicTool,
    Pic90,
    Pic180,
    Pic270,
    ViewMSG,
    ViewDoc,
    ViewCoordinate,
    ViewItem,
    ViewFace,
    ViewMnu,
    ViewToolC,
    ViewToolEdit,
    ViewToolImage,
    ViewToolItem,
    ViewToolFont,
    ViewToolFormat,
    ViewToolTool,
    ViewState,
    ViewLCT,
    Colour,
    FileOpen,
    FileNew,
    FileRecent,
    FileSave,
    FileSaveAll,
    FileSaveAs,
    FileOptions,
    FontCols,
    FontXSW,
    FontBigRMB,
    FontNumRMB,
    FontBold,
    FontItalic,
    FontUnderline,
    FontPrintLine,
    FontLeft,
    FontCenter,
    FontRight,
    FontJustify,
    FontTop,
    FontMiddle,
    FontButton,
    ItemLock,
    FontFontName,
    FontFontSize,
    FontFormat,
    FontItemName,
    FontItemKind,
    FontItemValue,
    ItemItem,
    EditCopyCut,
    PastePaste,
    AllEditFind,
    AllEditDel,
    AllEditSelect,
    FormatAlignLeft,
    FormatAlignTop,
    FormatAlignRight,
    FormatAlignBottom,
    FormatAlignCenter,
    FormatAlignMiddle,
    FormatSameWidth,
    FormatSameHeight,
    FormatSameSize,
    FormatHSpaceEqual,
    FormatHSpaceMore,
    FormatHSpaceLess,
    FormatHSpaceNone,
    FormatVSpaceEqual,
    FormatVSpaceMore,
    FormatVSpaceLess,
    FormatVSpaceNone,
    WindowsCascade,
    WindowsTileHorizontal,
    WindowsTileVertical,
    WindowsArrangeIcons,
    WindowsList,
    HelpHelp,
    HelpAbout,
    FilePageSetup,
    FilePrint,
    FilePrint1,
    FilePrintAll,
    HelpTutorial,
};

// One entry of the command table: its keys (several share one handler), or,
// for the window list, the range from "Windows_001" to "Windows_" and the
// number of template windows opened in the run.
struct CommandEntry {
    int number = 0; // position in the table, from 1
    Command command = Command::EditRedo;
    QStringList keys;
    bool windowRange = false;
};

// The whole table, in matching order.
const std::vector<CommandEntry>& Command_Table();

// The first entry whose key equals the given key without regard to letter
// case (whole texts: no trimming, no prefixes); for the window-list range,
// the key in lower case lies, in ordinal text order, between "windows_001"
// and "windows_" followed by documentCount in three digits. nullptr when
// nothing matches.
const CommandEntry* Find_Command(const QString& key, qint32 documentCount);

// Whether a key asks for the bar to be re-laid out after its command: it
// begins with "View_Tool_" in any letter case.
bool Relays_Out_Toolbars(const QString& key);

// The main window's single entry point for commands: matches a key against
// the table, runs its handler (an error inside it is swallowed: no error
// leaves a command), then re-lays out the bar for the toolbar switches.
class CommandDispatcher {
public:
    using Handler = std::function<void(Command, const QString& key)>;

    CommandDispatcher(Handler run, std::function<qint32()> documentCount, std::function<void()> relayout);

    void Tool_Click(const QString& key) const;

private:
    Handler run_;
    std::function<qint32()> documentCount_;
    std::function<void()> relayout_;
};

} // namespace jh
