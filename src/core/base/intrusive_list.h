// An intrusive doubly linked list. A member carries an IntrusiveLink<Tag> (as a base class, one per
// list kind it can be on, told apart by the tag); the list is a sentinel link whose next is the
// first member and whose previous is the last, and which ends the chain in both directions. A
// member on no list links to itself and has no owner. Not thread-safe.
#pragma once

#include <cstddef>

template <typename Tag>
class IntrusiveList;

template <typename Tag>
struct IntrusiveLink {
    IntrusiveLink* next;
    IntrusiveLink* previous;
    IntrusiveList<Tag>* owner;

    IntrusiveLink() : next(this), previous(this), owner(nullptr) {}
    // A copy of a member starts on no list.
    IntrusiveLink(const IntrusiveLink&) : IntrusiveLink() {}
    IntrusiveLink& operator=(const IntrusiveLink&) { return *this; }
    ~IntrusiveLink() {
        if (owner != nullptr) owner->Remove(this);
    }
    bool Linked() const { return owner != nullptr; }
};

template <typename Tag>
class IntrusiveList {
public:
    using Link = IntrusiveLink<Tag>;

    IntrusiveList() = default;
    IntrusiveList(const IntrusiveList&) = delete;
    IntrusiveList& operator=(const IntrusiveList&) = delete;
    ~IntrusiveList() { Clear(); }

    bool Empty() const { return m_head.next == &m_head; }
    // The first and last members, or End() when the list is empty.
    Link* First() { return m_head.next; }
    Link* Last() { return m_head.previous; }
    Link* End() { return &m_head; }

    // Moves the member to the end of this list, unlinking it first from whatever list holds it.
    // Returns whether it was on this list before.
    bool MoveToTail(Link* member) {
        const bool wasHere = member->owner == this;
        if (member->owner != nullptr) member->owner->Unlink(member);
        member->previous = m_head.previous;
        member->next = &m_head;
        m_head.previous->next = member;
        m_head.previous = member;
        member->owner = this;
        return wasHere;
    }

    // Moves the member to the front of this list, unlinking it first from wherever it is. Returns
    // whether it was on this list before.
    bool MoveToHead(Link* member) {
        const bool wasHere = member->owner == this;
        if (member->owner != nullptr) member->owner->Unlink(member);
        member->next = m_head.next;
        member->previous = &m_head;
        m_head.next->previous = member;
        m_head.next = member;
        member->owner = this;
        return wasHere;
    }

    // Unlinks the member when it is on this list; false otherwise.
    bool Remove(Link* member) {
        if (member->owner != this) return false;
        Unlink(member);
        return true;
    }

    // Unlinks every member.
    void Clear() {
        while (!Empty()) Unlink(m_head.next);
    }

    size_t Count() const {
        size_t count = 0;
        for (const Link* at = m_head.next; at != &m_head; at = at->next) ++count;
        return count;
    }

private:
    void Unlink(Link* member) {
        member->previous->next = member->next;
        member->next->previous = member->previous;
        member->next = member;
        member->previous = member;
        member->owner = nullptr;
    }

    // The sentinel: next is the first member, previous the last; it has no owner.
    Link m_head;
};
