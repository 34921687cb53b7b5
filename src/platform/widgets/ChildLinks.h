#pragma once

class QObject;

namespace jh {

// Cuts the links that lead from an object's descendants back to it, for the
// first line of its destructor. Its base destructor deletes the descendants
// only after the object's own members are gone, and a descendant being
// deleted still sends events and signals (a tab page removed from its tab
// widget changes the current tab; a line edit deleted after its combo box
// tells the combo box): a slot connected with the object as context, or an
// event filter that is one of the object's helper objects and reads the
// object's members, would then run on a half-destroyed object and read widgets
// already freed. After this call no signal of a descendant reaches the
// object, and neither the object nor any of its non-widget descendants
// filters a descendant's events.
void Cut_Links_From_Children(QObject& owner);

} // namespace jh
