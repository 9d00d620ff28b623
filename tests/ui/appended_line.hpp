#pragma once

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "support/ui_harness.hpp"
#include "ui/edits.hpp"

namespace kv::ui {

// The whole batch for one line appended at the end of `box`: a paragraph of
// class "log-line" holding the text as text, and nothing else. A kept row is
// made in one edit, a row made afresh element by element.
inline void expect_one_appended_line(const ui_test::FakePage& page, NodeId box, const std::string& text) {
    const auto& batch = page.batches().back();
    ASSERT_TRUE(batch.size() == 2u || batch.size() == 5u) << batch.size();
    NodeId p = batch[0].id;
    if (batch.size() == 2u) {
        const std::string tree = nlohmann::json::array({"p", "", {"class", "log-line"}, text}).dump();
        EXPECT_EQ(batch, (EditBatch{
                             {EditOp::CreateTree, p, NO_NODE, NO_NODE, "", tree},
                             {EditOp::Insert, p, box, NO_NODE, "", ""},
                         }));
        return;
    }
    NodeId t = batch[2].id;
    EXPECT_EQ(batch, (EditBatch{
                         {EditOp::CreateElement, p, NO_NODE, NO_NODE, "p", ""},
                         {EditOp::SetAttribute, p, NO_NODE, NO_NODE, "class", "log-line"},
                         {EditOp::CreateText, t, NO_NODE, NO_NODE, "", text},
                         {EditOp::Insert, t, p, NO_NODE, "", ""},
                         {EditOp::Insert, p, box, NO_NODE, "", ""},
                     }));
}

}  // namespace kv::ui
