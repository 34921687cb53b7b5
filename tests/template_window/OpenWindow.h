#pragma once

#include "template_window/frmDocument.h"

#include <memory>

namespace jh::test {

// A template window on its own (no main window), shown at a fixed size and
// bound to the template at `path`; it may have closed itself again when the
// file could not be bound.
inline std::unique_ptr<frmDocument> Open_Template_Window(const QString& path) {
    auto window = std::make_unique<frmDocument>();
    window->setFileName(path);
    window->resize(1100, 700);
    window->show();
    window->ReadData();
    return window;
}

} // namespace jh::test
