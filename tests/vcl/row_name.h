#pragma once

#include <string>

// Names each row of a parameterised test after its `name` field.
struct RowName {
    template <class Info>
    std::string operator()(const Info& row) const {
        return row.param.name;
    }
};
