/*
 * Steps a window's placement from asked, through the first answer, to a later move. Next returns a
 * new state and leaves its argument alone; AtAskedPosition reads such a state. Moved is final.
 */
#include "platform/Placing.h"

namespace Placing {

TPlacing Next(const TPlacing& Placing, QPoint At, QPoint Asked, bool FirstAnswer)
{
    TPlacing After = Placing;
    switch (Placing.State) {
    case TState::Asked:
        if (!FirstAnswer)
            break;
        if (At == Asked)
            After.State = TState::Honoured;
        else
            After = {TState::Refused, At};
        break;
    case TState::Honoured:
        if (At != Asked)
            After.State = TState::Moved;
        break;
    case TState::Refused:
        // Compared with where the window was put, not with Asked: even a move to the asked place
        // counts as Moved.
        if (At != Placing.RefusedAt)
            After.State = TState::Moved;
        break;
    case TState::Moved:
        break;
    }
    return After;
}

bool AtAskedPosition(const TPlacing& Placing, QPoint At, QPoint Asked, bool Answered)
{
    switch (Placing.State) {
    case TState::Asked:
        return !Answered && At != Asked;
    case TState::Refused:
        return At == Placing.RefusedAt;
    case TState::Honoured:
    case TState::Moved:
        return false;
    }
    return false;
}

} // namespace Placing
