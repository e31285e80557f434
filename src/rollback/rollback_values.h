// The own variables of a script object (an instance's or a struct's) as the rollback code walks
// them: dense slots first, then the property map in its storage order, leaving out unset values.
#pragma once

#include <cstdint>
#include <vector>

#include "core/runtime/rvalue.h"

class QPObjectBase;

struct RollbackMember {
    int32_t id;
    RValue* value;
};

// The object's own members in storage order (the order a struct's members are walked in).
void RollbackValues_OwnMembers(QPObjectBase* object, std::vector<RollbackMember>& out);
// The same, in ascending variable id (the order of a saved state).
void RollbackValues_SortedMembers(QPObjectBase* object, std::vector<RollbackMember>& out);

// A new plain struct (the "[[Object]]" prototype), as the rollback built-ins answer them.
void Rollback_NewStruct(RValue& out);
