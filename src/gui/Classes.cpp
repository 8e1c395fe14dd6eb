/*
 * A component joins its owner's list on construction and leaves it on destruction, so either may
 * be deleted first.
 */
#include "gui/Classes.h"

TComponent::TComponent(TComponent* AOwner)
    : FOwner(AOwner)
{
    if (FOwner)
        FOwner->FComponents.push_back(this);
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (FOwner)
        std::erase(FOwner->FComponents, this);
}

void TComponent::DestroyComponents()
{
    // Tested afresh each pass, because a destructor may delete siblings and shorten the list.
    while (!FComponents.empty()) {
        TComponent* Last = FComponents.back();
        FComponents.pop_back();
        Last->FOwner = nullptr;
        delete Last;
    }
}

TComponent* TComponent::FindComponent(const QString& AName) const
{
    // Among duplicate names the earliest created wins.
    for (TComponent* Component : FComponents) {
        if (Component->Name.compare(AName, Qt::CaseInsensitive) == 0)
            return Component;
    }
    return nullptr;
}
