/*
 * Hands the main window the command handlers of the template window, the designer, the print runs
 * and the external data, and installs the factories that build its template windows and their
 * designer canvases.
 */
#include "printing/ProgramWiring.h"

#include "designer/DesignCanvas.h"
#include "designer/DesignerCommands.h"
#include "printing/ExternalDataCommands.h"
#include "printing/PrintingCommands.h"
#include "shell/TemplateWindowFactory.h"
#include "template_window/frmDocument.h"
#include "template_window/TemplateWindowCommands.h"

namespace jh {

void Register_Program_Commands(frmMain& main) {
    Register_Template_Window_Commands(main);
    Register_Designer_Commands(main);
    Register_Printing_Commands(main);
    Register_External_Data_Commands(main);
}

void Install_Program_Windows() {
    Set_Template_Window_Factory(Document_Window_Factory());
    Set_Template_Canvas_Factory(Designer_Canvas_Factory());
}

} // namespace jh
