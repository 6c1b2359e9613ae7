#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>

// Copy, destruction and variable collection of an expression tree, without recursion: a tree may be
// as deep as its text is long, and the numbers in its nodes can be kilobytes each.
namespace velmora {

// Frees a subtree in constant extra space: a node with a left child is rotated right until it has
// none, then freed with its right subtree detached, so no destructor recurses.
template <class Node>
void release_subtree(Node* node) noexcept {
    while (node != nullptr) {
        if (node->left_child != nullptr) {
            Node* left = node->left_child;
            node->left_child = left->right_child;
            left->right_child = node;
            node = left;
        } else {
            Node* next = node->right_child;
            node->right_child = nullptr;
            delete node;
            node = next;
        }
    }
}

template <class Node>
void release_children(Node& node) noexcept {
    Node* left = node.left_child;
    Node* right = node.right_child;
    node.left_child = nullptr;
    node.right_child = nullptr;
    release_subtree(left);
    release_subtree(right);
}

// Deep-copies the children of source below target, which already holds source's own fields. Each
// node comes from Node::shallow_copy; on failure everything copied so far is released.
template <class Node>
void copy_children(Node& target, const Node& source) {
    std::vector<std::pair<Node*, const Node*>> pending{{&target, &source}};
    try {
        while (!pending.empty()) {
            auto [copy, original] = pending.back();
            pending.pop_back();
            if (original->left_child != nullptr) {
                copy->left_child = Node::shallow_copy(*original->left_child);
                pending.emplace_back(copy->left_child, original->left_child);
            }
            if (original->right_child != nullptr) {
                copy->right_child = Node::shallow_copy(*original->right_child);
                pending.emplace_back(copy->right_child, original->right_child);
            }
        }
    } catch (...) {
        release_children(target);
        throw;
    }
}

// Inserts the id of every variable node ('v') of the subtree; names already in the set stay.
template <class Node>
void collect_variable_names(const Node& root, std::unordered_set<std::string>* names) {
    std::vector<const Node*> pending{&root};
    while (!pending.empty()) {
        const Node* node = pending.back();
        pending.pop_back();
        if (node->kind == 'v') names->insert(node->id);
        if (node->right_child != nullptr) pending.push_back(node->right_child);
        if (node->left_child != nullptr) pending.push_back(node->left_child);
    }
}

// Heap bytes held by the subtree: its nodes and the ids too long to sit inside them.
template <class Node>
std::size_t tree_footprint(const Node& root) {
    const std::size_t inline_capacity = std::string().capacity();
    std::size_t bytes = 0;
    // Asked on every construction and copy: the usual tree is walked without a heap allocation.
    boost::container::small_vector<const Node*, 32> pending{&root};
    while (!pending.empty()) {
        const Node* node = pending.back();
        pending.pop_back();
        bytes += sizeof(Node);
        if (node->id.capacity() > inline_capacity) bytes += node->id.capacity() + 1;
        if (node->right_child != nullptr) pending.push_back(node->right_child);
        if (node->left_child != nullptr) pending.push_back(node->left_child);
    }
    return bytes;
}

}  // namespace velmora
