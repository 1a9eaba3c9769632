#include "ui/shelltree.h"

#include "cmfunit/comref.h"
#include "cmfunit/unicode.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <string>

namespace ui {

// What one tree node stands for: its absolute item id list (owned).
struct TShellTree::Node {
    PIDLIST_ABSOLUTE pidl = nullptr;
    // Set at the first expansion and never cleared, so a folder is enumerated only once in the
    // tree's life.
    bool filled = false;
};

namespace {

HTREEITEM Item(void* item) { return static_cast<HTREEITEM>(item); }

// Wide calls: their MAX_PATH counts UTF-16 units, which may take up to three
// times as many bytes in the program's text.
std::string PathOf(PCIDLIST_ABSOLUTE pidl) {
    wchar_t path[MAX_PATH];
    if (pidl && SHGetPathFromIDListW(pidl, path)) return WideToText(path, lstrlenW(path));
    return {};
}

// The name the folder gives `child`.
std::string DisplayName(IShellFolder* folder, PCUITEMID_CHILD child) {
    STRRET name{};
    wchar_t text[MAX_PATH] = L"";
    if (SUCCEEDED(folder->GetDisplayNameOf(child, SHGDN_INFOLDER, &name)))
        StrRetToBufW(&name, child, text, MAX_PATH);
    return WideToText(text, lstrlenW(text));
}

// The shell folder of an absolute item id list; the desktop for the root.
ComRef<IShellFolder> BindFolder(PCIDLIST_ABSOLUTE pidl) {
    ComRef<IShellFolder> desktop;
    if (FAILED(SHGetDesktopFolder(desktop.put()))) return {};
    if (!pidl || ILIsEmpty(pidl)) return desktop;
    ComRef<IShellFolder> folder;
    // A failed bind leaves `folder` empty, which FillChildren treats as a folder without children.
    desktop->BindToObject(pidl, nullptr, IID_IShellFolder, folder.put_void());
    return folder;
}

// Case-insensitive: is `path` the folder `folder` or inside it?
bool PathLeadsTo(const std::string& folder, const std::string& path) {
    if (folder.empty()) return false;
    const size_t n = folder.size() - (folder.back() == '\\');
    if (path.size() < n ||
        !SameText(std::string_view(folder).substr(0, n), std::string_view(path).substr(0, n)))
        return false;
    return path.size() == n || path[n] == '\\';
}

// The length of `path` without a trailing backslash (a lone "\\" kept).
size_t LengthWithoutBackslash(const std::string& path) {
    return path.size() - (path.size() > 1 && path.back() == '\\');
}

}  // namespace

TShellTree::TShellTree(TControl& parent, const ControlArgs& args) : TControl(&parent, args) {
    CreateHandle(WC_TREEVIEWA,
                 WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES |
                     TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                 WS_EX_CLIENTEDGE, "");
    SendMessageA(handle_, TVM_SETINDENT, 19, 0);
    auto* desktop = new Node;
    SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop->pidl);
    root_ = InsertNode(TVI_ROOT, desktop);
    if (root_) {
        TVITEMA item{};
        item.mask = TVIF_TEXT;
        item.hItem = Item(root_);
        // The desktop's own name, as the shell shows it.
        SHFILEINFOA info{};
        SHGetFileInfoA(reinterpret_cast<LPCSTR>(desktop->pidl), 0, &info, sizeof(info),
                       SHGFI_PIDL | SHGFI_DISPLAYNAME);
        std::string name = info.szDisplayName[0] ? info.szDisplayName : "Desktop";
        item.pszText = name.data();
        SendMessageA(handle_, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
        SendMessageA(handle_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root_));
    }
}

// The Nodes can be reached only through the tree's items, so the window must still exist when this
// runs.
TShellTree::~TShellTree() { FreeNodes(root_); }

void TShellTree::FreeNodes(void* item) {
    for (HTREEITEM current = Item(item); current;
         current = reinterpret_cast<HTREEITEM>(SendMessageA(handle_, TVM_GETNEXTITEM, TVGN_NEXT,
                                                            reinterpret_cast<LPARAM>(current)))) {
        // Children go first, by recursion; siblings follow by the loop. The items stay in the
        // control with a dead lParam, so their Nodes must not be used afterwards.
        FreeNodes(reinterpret_cast<void*>(
            SendMessageA(handle_, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(current))));
        if (Node* node = NodeOf(current)) {
            CoTaskMemFree(node->pidl);
            delete node;
        }
        if (current == Item(root_)) break;  // the root has no siblings of ours
    }
}

void* TShellTree::InsertNode(void* parentItem, Node* node) {
    TVINSERTSTRUCTA insert{};
    insert.hParent = Item(parentItem);
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
    insert.item.pszText = const_cast<char*>("");
    // The item now carries the pointer, but a null return leaves the node with the caller.
    insert.item.lParam = reinterpret_cast<LPARAM>(node);
    // Assume children until the node is expanded; an empty folder then loses its button.
    insert.item.cChildren = 1;
    return reinterpret_cast<void*>(
        SendMessageA(handle_, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
}

TShellTree::Node* TShellTree::NodeOf(void* item) const {
    TVITEMA tv{};
    tv.mask = TVIF_PARAM;
    tv.hItem = Item(item);
    if (!SendMessageA(handle_, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv))) return nullptr;
    return reinterpret_cast<Node*>(tv.lParam);
}

void TShellTree::FillChildren(void* item) {
    Node* node = NodeOf(item);
    if (!node || node->filled) return;
    node->filled = true;

    bool any = false;
    ComRef<IShellFolder> folder = BindFolder(node->pidl);
    ComRef<IEnumIDList> list;
    if (folder &&
        folder->EnumObjects(handle_, SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN, list.put()) == S_OK &&
        list) {
        PITEMID_CHILD child = nullptr;
        while (list->Next(1, &child, nullptr) == S_OK) {
            SFGAOF attributes = SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_STREAM;
            PCUITEMID_CHILD one = child;
            folder->GetAttributesOf(1, &one, &attributes);
            // Archives that the shell also offers as folders are files here.
            if ((attributes & SFGAO_FOLDER) && !(attributes & SFGAO_STREAM)) {
                any = true;
                auto* childNode = new Node;
                childNode->pidl = ILCombine(node->pidl, child);
                if (HTREEITEM inserted = Item(InsertNode(item, childNode))) {
                    std::string name = DisplayName(folder.get(), child);
                    TVITEMA text{};
                    text.mask = TVIF_TEXT | TVIF_CHILDREN;
                    text.hItem = inserted;
                    text.pszText = name.data();
                    text.cChildren = (attributes & SFGAO_HASSUBFOLDER) ? 1 : 0;
                    SendMessageA(handle_, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&text));
                } else {
                    CoTaskMemFree(childNode->pidl);
                    delete childNode;
                }
            }
            CoTaskMemFree(child);
        }
    }
    // The tree orders them by name, without regard to case.
    SendMessageA(handle_, TVM_SORTCHILDREN, FALSE, reinterpret_cast<LPARAM>(Item(item)));
    if (!any) {
        TVITEMA none{};
        none.mask = TVIF_CHILDREN;
        none.hItem = Item(item);
        none.cChildren = 0;
        SendMessageA(handle_, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&none));
    }
}

LRESULT TShellTree::Notify(NMHDR* header) {
    if (header->code == TVN_ITEMEXPANDINGA || header->code == TVN_ITEMEXPANDINGW) {
        // The ANSI and wide structures differ only in the type of their text pointers, so `action`
        // and the item handle lie at the same place in both.
        auto* view = reinterpret_cast<NMTREEVIEWA*>(header);
        if (view->action & TVE_EXPAND) FillChildren(view->itemNew.hItem);
    } else if (header->code == TVN_DELETEITEMA || header->code == TVN_DELETEITEMW) {
        // Nodes are freed with the tree (FreeNodes); nothing is deleted before.
    } else if (header->code == TVN_BEGINLABELEDITA || header->code == TVN_BEGINLABELEDITW) {
        return TRUE;  // names are never edited
    }
    return 0;
}

// Walks down from the desktop one level at a time. For "C:\Games" the desktop is expanded, "My
// Computer" is taken as a virtual ancestor of the target, then "C:\", and at last "Games", whose
// path equals the wanted one. After a failure the nodes opened on the way stay open.
bool TShellTree::SelectPath(const std::string& path) {
    // The target as the shell knows it, to find virtual folders on the way
    // (the drives lie below "My Computer", which has no path of its own).
    PIDLIST_ABSOLUTE target = nullptr;
    if (ComRef<IShellFolder> desktop = BindFolder(nullptr)) {
        // The count includes the terminating null: "C:\" needs 4. ParseDisplayName takes a
        // writable string, hence the buffer.
        std::wstring wide(
            static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0)),
            L'\0');
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(),
                            static_cast<int>(wide.size()));
        desktop->ParseDisplayName(nullptr, nullptr, wide.data(), nullptr, &target, nullptr);
    }
    const std::string wanted = path.substr(0, LengthWithoutBackslash(path));
    HTREEITEM current = Item(root_);
    HTREEITEM found = nullptr;
    while (current) {
        Node* node = NodeOf(current);
        if (!node) {
            current = nullptr;
            break;
        }
        const std::string here = PathOf(node->pidl);
        // Equal lengths plus the prefix test mean equality without regard to case; "C:\" and "c:"
        // match.
        if (!here.empty() && LengthWithoutBackslash(here) == wanted.size() &&
            PathLeadsTo(here, wanted)) {
            found = current;
            break;
        }
        // The desktop is exempt: its own path need not lead to the target, though the drives lie
        // below it.
        if (current != Item(root_) && !PathLeadsTo(here, wanted) &&
            !(here.empty() && target && ILIsParent(node->pidl, target, FALSE))) {
            current = nullptr;
            break;
        }
        // Descend: expand, then take the child that leads to the path,
        // preferring one whose file-system path does.
        SendMessageA(handle_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(current));
        // The expansion above has already filled the children through Notify, so they can be read
        // here.
        HTREEITEM next = nullptr;
        HTREEITEM virtualNext = nullptr;
        for (HTREEITEM child = reinterpret_cast<HTREEITEM>(SendMessageA(
                 handle_, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(current)));
             child; child = reinterpret_cast<HTREEITEM>(SendMessageA(
                        handle_, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child)))) {
            Node* childNode = NodeOf(child);
            if (!childNode) continue;
            const std::string childPath = PathOf(childNode->pidl);
            if (PathLeadsTo(childPath, wanted)) {
                next = child;
                break;
            }
            // FALSE accepts an ancestor at any depth, not just the direct parent. The scan goes
            // on, as a later child with a real path wins.
            if (!virtualNext && childPath.empty() && target &&
                ILIsParent(childNode->pidl, target, FALSE))
                virtualNext = child;
        }
        current = next ? next : virtualNext;
    }
    // Freed ahead of both exits, with the allocator that ParseDisplayName uses for its result.
    if (target) CoTaskMemFree(target);
    if (!found) return false;
    SendMessageA(handle_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(found));
    SendMessageA(handle_, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(found));
    return true;
}

std::string TShellTree::SelectedPath() const {
    auto selected =
        reinterpret_cast<HTREEITEM>(SendMessageA(handle_, TVM_GETNEXTITEM, TVGN_CARET, 0));
    if (!selected) return {};
    const Node* node = NodeOf(selected);
    return node ? PathOf(node->pidl) : std::string();
}

}  // namespace ui
