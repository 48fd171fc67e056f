// sonrel_list: the list editor. Only the instance is used; the command line
// is not read.
#include "list_editor/list_editor.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return RunListEditor(instance); }
