// Stacks, queues and priority queues: order, compaction, ties, copies and texts.
#include "collections/ds_queues.h"
#include "core/runtime/script_array.h"
#include "ds_test_support.h"

namespace {

using DsQueues = DsFixture;

// Entries come off in reverse order: after pushing 1, 2, 3, pop gives 3 and top then reads 2
// without removing it, so the size stays at 2. The raw block is inspected at the end because the
// script calls cannot show what a popped slot still holds.
TEST_F(DsQueues, StackPushPopTopAndEmptyPops) {
    double s = CallReal("ds_stack_create", {});
    Call("ds_stack_push", {Real(s), Real(1), Real(2), Real(3)});
    // An id with no values is a legal push that adds nothing, which the size of 2 after one pop
    // confirms.
    Call("ds_stack_push", {Real(s)});
    EXPECT_EQ(CallReal("ds_stack_pop", {Real(s)}), 3);
    EXPECT_EQ(CallReal("ds_stack_top", {Real(s)}), 2);
    EXPECT_EQ(CallReal("ds_stack_size", {Real(s)}), 2);
    Call("ds_stack_clear", {Real(s)});
    EXPECT_EQ(CallReal("ds_stack_empty", {Real(s)}), 1);
    // On an empty stack both pop and top answer undefined rather than raising, so the error list
    // must still be empty afterwards.
    EXPECT_EQ(RValue_Kind(Call("ds_stack_pop", {Real(s)})), VALUE_UNDEFINED);
    EXPECT_EQ(RValue_Kind(Call("ds_stack_top", {Real(s)})), VALUE_UNDEFINED);
    EXPECT_TRUE(Errors().empty());

    // A popped slot keeps no reference: a copy of the stack holds the array only once.
    RValue array;
    RValue_InitUndefined(array);
    RValue_ArrayForWrite(array, 0);
    // The stack takes its own reference here, making the count 2; a pop that left its slot filled
    // would show as 3 below.
    Call("ds_stack_push", {Real(s), array});
    RValue popped = Call("ds_stack_pop", {Real(s)});
    EXPECT_EQ(array.array->refCount, 2);  // ours and the popped copy
    double copy = CallReal("ds_stack_create", {});
    Call("ds_stack_copy", {Real(copy), Real(s)});
    EXPECT_EQ(array.array->refCount, 2);
    // The copy is empty, yet its first slot is readable and must be a plain real, not the array
    // that once lay in the source's slot.
    EXPECT_EQ(RValue_Kind(DsStack_Find(static_cast<int32_t>(copy))->block.items[0]), VALUE_REAL);
    // The stacks hold no reference by now, so these two releases give up the last ones.
    RValue_Release(popped);
    RValue_Release(array);
}

// The small queue covers first-in, first-out order and reuse after a clear; the large one covers
// the point where dequeued slots are reclaimed by shifting the waiting values down.
TEST_F(DsQueues, QueueOrderAndCompaction) {
    double q = CallReal("ds_queue_create", {});
    Text a("a"), b("b");
    Call("ds_queue_enqueue", {Real(q), a, b});
    EXPECT_EQ(CallText("ds_queue_head", {Real(q)}), "a");
    EXPECT_EQ(CallText("ds_queue_tail", {Real(q)}), "b");
    EXPECT_EQ(CallText("ds_queue_dequeue", {Real(q)}), "a");
    EXPECT_EQ(CallReal("ds_queue_size", {Real(q)}), 1);

    double big = CallReal("ds_queue_create", {});
    for (int i = 1; i <= 40; ++i) Call("ds_queue_enqueue", {Real(big), Real(i)});
    CDS_Queue* queue = DsQueue_Find(static_cast<int32_t>(big));
    for (int i = 1; i <= 20; ++i) EXPECT_EQ(CallReal("ds_queue_dequeue", {Real(big)}), i);
    // With 20 taken and 20 still waiting nothing has moved yet: head simply advanced over the used
    // slots.
    EXPECT_EQ(queue->head, 20);
    EXPECT_EQ(CallReal("ds_queue_dequeue", {Real(big)}), 21);  // moves the 19 left to the front
    EXPECT_EQ(queue->head, 0);
    EXPECT_EQ(queue->tail, 19);
    // Slots past the new tail must read as real 0, so that no value that moved is also left behind
    // in its old place.
    for (int32_t i = 19; i < queue->block.capacity; ++i) EXPECT_EQ(queue->block.items[i].real, 0) << i;
    // The shift must not disturb the order: 22 comes next, then 23 is at the head and 40 is still
    // last.
    EXPECT_EQ(CallReal("ds_queue_dequeue", {Real(big)}), 22);
    EXPECT_EQ(CallReal("ds_queue_head", {Real(big)}), 23);
    EXPECT_EQ(CallReal("ds_queue_tail", {Real(big)}), 40);

    Call("ds_queue_clear", {Real(q)});
    EXPECT_EQ(CallReal("ds_queue_empty", {Real(q)}), 1);
    EXPECT_EQ(RValue_Kind(Call("ds_queue_dequeue", {Real(q)})), VALUE_UNDEFINED);
    Call("ds_queue_enqueue", {Real(q), Real(5)});
    EXPECT_EQ(CallReal("ds_queue_head", {Real(q)}), 5);
}

TEST_F(DsQueues, PriorityTiesFallToTheLowestSlot) {
    double p = CallReal("ds_priority_create", {});
    Text a("a"), b("b"), c("c"), d("d");
    // Slots follow the order of adding: a 0, b 1, c 2, d 3. Both b and c have priority 9, so b
    // wins by its lower slot.
    Call("ds_priority_add", {Real(p), a, Real(5)});
    Call("ds_priority_add", {Real(p), b, Real(9)});
    Call("ds_priority_add", {Real(p), c, Real(9)});
    Call("ds_priority_add", {Real(p), d, Real(1)});
    EXPECT_EQ(CallText("ds_priority_find_max", {Real(p)}), "b");
    EXPECT_EQ(CallText("ds_priority_find_min", {Real(p)}), "d");
    EXPECT_EQ(CallText("ds_priority_delete_max", {Real(p)}), "b");  // d moves into b's slot
    // After b is deleted the slots hold a 5, d 1, c 9, so c is the maximum now, and a and d are
    // what remains.
    EXPECT_EQ(CallText("ds_priority_delete_max", {Real(p)}), "c");
    EXPECT_EQ(CallReal("ds_priority_size", {Real(p)}), 2);

    // Priorities within the precision are equal: the earlier entry wins.
    double close = CallReal("ds_priority_create", {});
    Call("ds_priority_add", {Real(close), a, Real(1)});
    // The difference of 1e-9 is below the 1e-08 precision the fixture sets, so b is neither above
    // nor below a, and a answers both searches.
    Call("ds_priority_add", {Real(close), b, Real(1 + 1e-9)});
    EXPECT_EQ(CallText("ds_priority_find_max", {Real(close)}), "a");
    EXPECT_EQ(CallText("ds_priority_find_min", {Real(close)}), "a");

    // A value added twice: only the lower slot changes, is found and is deleted.
    double twice = CallReal("ds_priority_create", {});
    Call("ds_priority_add", {Real(twice), a, Real(1)});
    Call("ds_priority_add", {Real(twice), a, Real(2)});
    // The entries become 7 and 2. Deleting the value then removes the 7 only, and the next lookup
    // finds the 2.
    Call("ds_priority_change_priority", {Real(twice), a, Real(7)});
    EXPECT_EQ(CallReal("ds_priority_find_priority", {Real(twice), a}), 7);
    Call("ds_priority_delete_value", {Real(twice), a});
    EXPECT_EQ(CallReal("ds_priority_find_priority", {Real(twice), a}), 2);
    Call("ds_priority_change_priority", {Real(twice), b, Real(3)});  // absent: nothing
    EXPECT_EQ(RValue_Kind(Call("ds_priority_find_priority", {Real(twice), b})), VALUE_UNDEFINED);

    double empty = CallReal("ds_priority_create", {});
    EXPECT_EQ(CallReal("ds_priority_delete_min", {Real(empty)}), 0);
    EXPECT_EQ(RValue_Kind(Call("ds_priority_find_min", {Real(empty)})), VALUE_UNDEFINED);
    EXPECT_EQ(CallReal("ds_priority_empty", {Real(empty)}), 1);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(DsQueues, BadIdsRaiseAlsoForDestroy) {
    double s = CallReal("ds_stack_create", {});
    Call("ds_stack_destroy", {Real(s)});
    // This is the only queue, so q + 1 names none; the copy must refuse a bad id on either side.
    double q = CallReal("ds_queue_create", {});
    ExpectErrors({
        {"ds_stack_destroy", {Real(s)}, DS_ERROR_NO_INDEX},
        {"ds_stack_pop", {Real(-1)}, DS_ERROR_NO_INDEX},
        {"ds_queue_copy", {Real(q), Real(q + 1)}, DS_ERROR_NO_INDEX},
        {"ds_queue_copy", {Real(q + 1), Real(q)}, DS_ERROR_NO_INDEX},
        {"ds_priority_find_max", {Real(0)}, DS_ERROR_NO_INDEX},
        {"ds_priority_destroy", {Real(3)}, DS_ERROR_NO_INDEX},
    });
}

// Texts: written, read back into another container, and damaged ones refused.
TEST_F(DsQueues, TextsRoundTripAndDamagedOnesAreRefused) {
    Text x("x");
    double s = CallReal("ds_stack_create", {});
    Call("ds_stack_push", {Real(s), Real(1), x, Int32(3)});
    std::string stackText = CallText("ds_stack_write", {Real(s)});
    // Numbers are little-endian hex: version 103 (67), then a count of 3.
    EXPECT_EQ(stackText.substr(0, 16), "6700000003000000");
    double s2 = CallReal("ds_stack_create", {});
    Text st(stackText.c_str());
    Call("ds_stack_read", {Real(s2), st});
    EXPECT_EQ(CallText("ds_stack_write", {Real(s2)}), stackText);
    // Reading i32 checks that the value kept its integer kind through the text.
    EXPECT_EQ(Call("ds_stack_pop", {Real(s2)}).i32, 3);

    // Two dequeues: their slots are written as real 0 records before the waiting values.
    double q = CallReal("ds_queue_create", {});
    Call("ds_queue_enqueue", {Real(q), Real(1), Real(2), Real(3)});
    Call("ds_queue_dequeue", {Real(q)});
    Call("ds_queue_dequeue", {Real(q)});
    std::string queueText = CallText("ds_queue_write", {Real(q)});
    // After version 203 come tail 3, head 2 and capacity 16, in that order.
    EXPECT_EQ(queueText.substr(0, 32), "CB000000030000000200000010000000");
    // Each record is 24 digits, a 4-byte kind and an 8-byte value, so a real 0 is all zeros.
    EXPECT_EQ(queueText.substr(32, 48), "000000000000000000000000" "000000000000000000000000");
    double q2 = CallReal("ds_queue_create", {});
    Text qt(queueText.c_str());
    Call("ds_queue_read", {Real(q2), qt});
    CDS_Queue* read = DsQueue_Find(static_cast<int32_t>(q2));
    EXPECT_EQ(read->head, 2);
    EXPECT_EQ(read->tail, 3);
    EXPECT_EQ(read->block.capacity, 16);
    EXPECT_EQ(CallReal("ds_queue_dequeue", {Real(q2)}), 3);

    double p = CallReal("ds_priority_create", {});
    Call("ds_priority_add", {Real(p), x, Real(4)});
    std::string priorityText = CallText("ds_priority_write", {Real(p)});
    double p2 = CallReal("ds_priority_create", {});
    Text pt(priorityText.c_str());
    Call("ds_priority_read", {Real(p2), pt});
    EXPECT_EQ(CallText("ds_priority_find_max", {Real(p2)}), "x");

    // Each text breaks one header rule, such as a tail of 5 with capacity 4, a head of -1, or a
    // count of 2147483647 with no records behind it.
    struct Case {
        const char* name;
        const char* builtin;
        const char* writer;
        double id;
        const char* text;
    } refused[] = {
        {"stack version", "ds_stack_read", "ds_stack_write", s2, "6A00000001000000"},
        {"stack count", "ds_stack_read", "ds_stack_write", s2, "67000000FFFFFF7F"},
        {"stack negative", "ds_stack_read", "ds_stack_write", s2, "67000000FEFFFFFF"},
        {"queue head past tail", "ds_queue_read", "ds_queue_write", q2, "CB000000010000000200000010000000"},
        {"queue tail past capacity", "ds_queue_read", "ds_queue_write", q2, "CB000000050000000000000004000000"},
        {"queue negative head", "ds_queue_read", "ds_queue_write", q2, "CB00000001000000FFFFFFFF10000000"},
        {"queue capacity", "ds_queue_read", "ds_queue_write", q2, "CB0000000000000000000000FFFFFF7F"},
        {"priority count", "ds_priority_read", "ds_priority_write", p2, "F7010000FFFFFF3F"},
    };
    // Writing the container before and after shows that a refused text leaves the earlier contents
    // untouched, and the final check that it raises no error.
    for (const Case& c : refused) {
        std::string before = CallText(c.writer, {Real(c.id)});
        Text t(c.text);
        Call(c.builtin, {Real(c.id), t});
        EXPECT_EQ(CallText(c.writer, {Real(c.id)}), before) << c.name;
    }
    EXPECT_TRUE(Errors().empty());
}

}  // namespace
