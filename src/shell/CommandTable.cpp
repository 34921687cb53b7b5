#include "shell/CommandTable.h"

#include "shell/TemplateWindowFactory.h"

namespace jh {

namespace {

struct Row {
    Command command;
    std::vector<const char*> keys;
    bool windowRange = false;
};

std::vector<CommandEntry> buildTable() {
    using C = Command;
    // Matching order matters: the fixed window commands come before the
    // window-list range, whose keys they share the beginning with.
    const std::vector<Row> rows = {
        {C::EditRedo, {"Edit_Redo"}},
        {C::EditUndo, {"Edit_Undo"}},
        {C::RepDataFind, {"rep_DataFind"}},
        {C::RepPrintView, {"rep_PrintView"}},
        {C::RepPrint, {"rep_Print"}},
        {C::RepFields, {"rep_Fields"}},
        {C::RepSave, {"rep_Save"}},
        {C::FileGroupPrint, {"File_GroupPrint"}},
        {C::SaveToDatum, {"保存到资料库"}},
        {C::EditDatum, {"编辑资料"}},
        {C::DefineDatum, {"定义资料库"}},
        {C::AddToDocument, {"添加到文档"}},
        {C::FileExit, {"File_Exit"}},
        {C::FilePW, {"File_PW"}},
        {C::FontLock, {"Font_Lock"}},
        {C::FilePrintData, {"File_PrintData"}},
        {C::EditF4, {"Edit_F4"}},
        {C::FileSystem, {"File_system"}},
        {C::FileCYGS, {"File_CYGS"}},
        {C::FileUP, {"File_UP"}},
        {C::FileUPAll, {"File_UP_ALL"}},
        {C::FileZip, {"File_Zip"}},
        {C::FileXF, {"File_XF"}},
        {C::PicBack, {"pic_Back"}},
        {C::PicFile, {"pic_File"}},
        {C::FilePrintPreview, {"File_PrintPreview"}},
        {C::PicTool, {"pic_Tool"}},
        {C::Pic90, {"pic_90"}},
        {C::Pic180, {"pic_180"}},
        {C::Pic270, {"pic_270"}},
        {C::ViewMSG, {"View_MSG"}},
        {C::ViewDoc, {"View_Doc"}},
        {C::ViewCoordinate, {"View_Coordinate"}},
        {C::ViewItem, {"View_Item"}},
        {C::ViewFace, {"View_Face"}},
        {C::ViewMnu, {"View_Mnu"}},
        {C::ViewToolC, {"View_Tool_C"}},
        {C::ViewToolEdit, {"View_Tool_Edit"}},
        {C::ViewToolImage, {"View_Tool_Image"}},
        {C::ViewToolItem, {"View_Tool_Item"}},
        {C::ViewToolFont, {"View_Tool_Font"}},
        {C::ViewToolFormat, {"View_Tool_Format"}},
        {C::ViewToolTool, {"View_Tool_Tool"}},
        {C::ViewState, {"View_State"}},
        {C::ViewLCT, {"View_LCT"}},
        {C::Colour,
         {"C_00", "C_01", "C_02", "C_03", "C_04", "C_05", "C_06", "C_07", "C_08", "C_09", "C_10", "C_11",
          "C_12", "C_13", "C_14", "C_15"}},
        {C::FileOpen, {"File_Open"}},
        {C::FileNew, {"File_New"}},
        {C::FileRecent, {"File_File1", "File_File2", "File_File3", "File_File4", "File_File5"}},
        {C::FileSave, {"File_Save"}},
        {C::FileSaveAll, {"File_SaveAll"}},
        {C::FileSaveAs, {"File_SaveAs"}},
        {C::FileOptions, {"File_Options"}},
        {C::FontCols, {"Font_Cols"}},
        {C::FontXSW, {"Font_XSW"}},
        {C::FontBigRMB, {"Font_BigRMB"}},
        {C::FontNumRMB, {"Font_NumRMB"}},
        {C::FontBold, {"Font_Bold"}},
        {C::FontItalic, {"Font_Italic"}},
        {C::FontUnderline, {"Font_Underline"}},
        {C::FontPrintLine, {"Font_PrintLine"}},
        {C::FontLeft, {"Font_Left"}},
        {C::FontCenter, {"Font_Center"}},
        {C::FontRight, {"Font_Right"}},
        {C::FontJustify, {"Font_Justify"}},
        {C::FontTop, {"Font_Top"}},
        {C::FontMiddle, {"Font_Middle"}},
        {C::FontButton, {"Font_Button"}},
        {C::ItemLock, {"Item_Lock"}},
        {C::FontFontName, {"Font_FontName"}},
        {C::FontFontSize, {"Font_FontSize"}},
        {C::FontFormat, {"Font_Format"}},
        {C::FontItemName, {"Font_ItemName"}},
        {C::FontItemKind, {"Font_ItemKind"}},
        {C::FontItemValue, {"Font_ItemValue"}},
        {C::ItemItem, {"Item_Item"}},
        {C::EditCopyCut, {"Edit_Copy", "Edit_Cut"}},
        {C::PastePaste, {"Paste_Paste"}},
        {C::AllEditFind, {"AllEdit_Find"}},
        {C::AllEditDel, {"AllEdit_Del"}},
        {C::AllEditSelect, {"AllEdit_Select"}},
        {C::FormatAlignLeft, {"Format_AlignLeft"}},
        {C::FormatAlignTop, {"Format_AlignTop"}},
        {C::FormatAlignRight, {"Format_AlignRight"}},
        {C::FormatAlignBottom, {"Format_AlignBottom"}},
        {C::FormatAlignCenter, {"Format_AlignCenter"}},
        {C::FormatAlignMiddle, {"Format_AlignMiddle"}},
        {C::FormatSameWidth, {"Format_宽度相同"}},
        {C::FormatSameHeight, {"Format_高度相同"}},
        {C::FormatSameSize, {"Format_宽高都同"}},
        {C::FormatHSpaceEqual, {"Format_水平间距相同"}},
        {C::FormatHSpaceMore, {"Format_水平间距递增"}},
        {C::FormatHSpaceLess, {"Format_水平间距递减"}},
        {C::FormatHSpaceNone, {"Format_无水平间距"}},
        {C::FormatVSpaceEqual, {"Format_垂直间距相同"}},
        {C::FormatVSpaceMore, {"Format_垂直间距递增"}},
        {C::FormatVSpaceLess, {"Format_垂直间距递减"}},
        {C::FormatVSpaceNone, {"Format_无垂直间距"}},
        {C::WindowsCascade, {"Windows_层叠"}},
        {C::WindowsTileHorizontal, {"Windows_横向平铺"}},
        {C::WindowsTileVertical, {"Windows_纵向平铺"}},
        {C::WindowsArrangeIcons, {"Windows_排列图标"}},
        {C::WindowsList, {}, true},
        {C::HelpHelp, {"Help_mHelp"}},
        {C::HelpAbout, {"Help_About"}},
        {C::FilePageSetup, {"File_PageSetup"}},
        {C::FilePrint, {"File_Print"}},
        {C::FilePrint1, {"File_Print1"}},
        {C::FilePrintAll, {"File_PrintAll"}},
        {C::HelpTutorial, {"Help_演示教程"}},
    };
    std::vector<CommandEntry> table;
    table.reserve(rows.size());
    for (const Row& s : rows) {
        CommandEntry e;
        e.number = static_cast<int>(table.size()) + 1;
        e.command = s.command;
        for (const char* k : s.keys)
            e.keys << QString::fromUtf8(k);
        e.windowRange = s.windowRange;
        table.push_back(e);
    }
    return table;
}

} // namespace

const std::vector<CommandEntry>& Command_Table() {
    static const std::vector<CommandEntry> table = buildTable();
    return table;
}

const CommandEntry* Find_Command(const QString& key, qint32 documentCount) {
    const QString lower = key.toLower();
    for (const CommandEntry& e : Command_Table()) {
        if (e.windowRange) {
            // An ordinal comparison of texts, as the range is defined; with
            // no window opened yet the range is empty.
            const QString first = QStringLiteral("windows_001");
            const QString last = Window_List_Key(documentCount).toLower();
            if (QString::compare(lower, first, Qt::CaseSensitive) >= 0 &&
                QString::compare(lower, last, Qt::CaseSensitive) <= 0)
                return &e;
            continue;
        }
        for (const QString& k : e.keys)
            if (k.toLower() == lower) return &e;
    }
    return nullptr;
}

bool Relays_Out_Toolbars(const QString& key) {
    return key.left(10).compare(QLatin1String("View_Tool_"), Qt::CaseInsensitive) == 0;
}

CommandDispatcher::CommandDispatcher(Handler run, std::function<qint32()> documentCount,
                                     std::function<void()> relayout)
    : run_(std::move(run)), documentCount_(std::move(documentCount)), relayout_(std::move(relayout)) {}

void CommandDispatcher::Tool_Click(const QString& key) const {
    const qint32 count = documentCount_ ? documentCount_() : 0;
    if (const CommandEntry* e = Find_Command(key, count)) {
        try {
            if (run_) run_(e->command, key);
        } catch (...) {
            // A failing command step is passed over; nothing leaves the
            // dispatcher.
        }
    }
    if (Relays_Out_Toolbars(key) && relayout_) relayout_();
}

} // namespace jh
