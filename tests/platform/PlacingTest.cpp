/*
 * Replays short histories of window positions through the placement state and checks the result
 * after each step. The state returned for one step is the input of the next. The compositor's
 * first answer settles whether the asked position was honoured or refused; a different position
 * after that counts as a move, and a moved window stays so even if it returns to the asked place.
 */
#include "platform/Placing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Placing::TState;

struct TStep {
    QPoint At;
    bool FirstAnswer;
    TState Expected;
    bool AtAsked; // the position read back is the one asked for
};

struct TRow {
    const char* Name;
    std::vector<TStep> Steps;
};

constexpr QPoint Asked(240, 180);
constexpr QPoint Centred(473, 381);

TEST(Placing, TheCompositorsFirstAnswerTellsItsPlacementFromALaterMove)
{
    const TRow Rows[] = {
        {"honoured, then moved by a program",
         {{Asked, true, TState::Honoured, false}, {QPoint(400, 300), false, TState::Moved, false}}},
        {"placed elsewhere and left there",
         {{Centred, true, TState::Refused, true}, {Centred, false, TState::Refused, true}}},
        {"placed elsewhere, then moved by a program at once",
         {{Centred, true, TState::Refused, true}, {QPoint(400, 300), false, TState::Moved, false}}},
        {"placed elsewhere, then moved to where it had asked",
         {{Centred, true, TState::Refused, true}, {Asked, false, TState::Moved, false}}},
        // Events before the compositor's answer (Qt's own configure before the map) decide
        // nothing; until then a place other than the one asked is not the user's.
        {"moves before the answer",
         {{QPoint(0, 0), false, TState::Asked, true}, {Asked, false, TState::Asked, false},
          {Centred, true, TState::Refused, true}}},
        {"moved, whatever comes after",
         {{Asked, true, TState::Honoured, false}, {Centred, false, TState::Moved, false},
          {Asked, false, TState::Moved, false}}},
    };
    for (const TRow& Row : Rows) {
        // Each row starts from a fresh state, so no history leaks into the next.
        Placing::TPlacing State;
        bool Answered = false;
        int Index = 0;
        for (const TStep& Step : Row.Steps) {
            // Only the first answering step of a row passes true here. Answered is updated after
            // this call, so Next sees whether this step is the first answer, while AtAskedPosition
            // already counts it as given.
            State = Placing::Next(State, Step.At, Asked, Step.FirstAnswer && !Answered);
            Answered = Answered || Step.FirstAnswer;
            EXPECT_EQ(State.State, Step.Expected) << Row.Name << ", step " << Index;
            EXPECT_EQ(Placing::AtAskedPosition(State, Step.At, Asked, Answered), Step.AtAsked) << Row.Name << ", step " << Index;
            ++Index;
        }
    }
}

} // namespace
