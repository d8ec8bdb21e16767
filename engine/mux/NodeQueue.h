// The writers' queue of MuxNodes: a list with its tail kept, so appending
// costs the same however long the queue is, and every change of the list
// goes through it (nobody links nodes in behind its back).
#pragma once

#include "engine/mux/MuxNode.h"

namespace vexlin {

class NodeQueue {
public:
    NodeQueue() = default;
    ~NodeQueue() { clear(); }
    NodeQueue(const NodeQueue&) = delete;
    NodeQueue& operator=(const NodeQueue&) = delete;

    MuxNode* head() const { return head_; }
    MuxNode* tail() const { return tail_; }
    bool empty() const { return head_ == nullptr; }

    // The queue owns the node from here on.
    void append(MuxNode* node)
    {
        node->next = nullptr;
        if (tail_)
            tail_->next = node;
        else
            head_ = node;
        tail_ = node;
    }

    // Detaches the nodes from the head up to and including `last` (a node of
    // this queue) and hands them to the caller as a list.
    MuxNode* detachThrough(MuxNode* last)
    {
        MuxNode* list = head_;
        head_ = last->next;
        last->next = nullptr;
        if (!head_)
            tail_ = nullptr;
        return list;
    }

    // Every node, as a list the caller owns; the queue is empty afterwards.
    MuxNode* detachAll()
    {
        MuxNode* list = head_;
        head_ = tail_ = nullptr;
        return list;
    }

    // Frees every node.
    void clear()
    {
        FreeNodeList(&head_);
        tail_ = nullptr;
    }

private:
    MuxNode* head_ = nullptr;
    MuxNode* tail_ = nullptr;
};

} // namespace vexlin
