// A tree of the shell's folders, from the desktop down: virtual folders (such
// as the Control Panel) and hidden folders included, children filled when a
// node is first expanded, node names not editable.
#pragma once

#include <string>

#include "ui/control.h"

namespace ui {

class TShellTree : public TControl {
public:
    TShellTree(TControl& parent, const ControlArgs& args);
    ~TShellTree() override;

    // Selects the folder with this file-system path, expanding the nodes
    // above it. False when no node leads there (the selection is unchanged).
    bool SelectPath(const std::string& path);
    // The selected folder's file-system path; "" when nothing is selected or
    // the selected node is a virtual folder without one.
    std::string SelectedPath() const;

protected:
    LRESULT Notify(NMHDR* header) override;

private:
    struct Node;
    // The node kept with a tree item; nullptr when it has none.
    Node* NodeOf(void* item) const;
    void FillChildren(void* item);
    void* InsertNode(void* parentItem, Node* node);
    void FreeNodes(void* item);
    void* root_ = nullptr;
};

}  // namespace ui
