/*
 * Creates list nodes through the creation helper shared by script-made nodes.
 */
#include "animation/nodes/list_node.h"

#include "animation/nodes/script_node_creation.h"

GraphNodeHandle ListNode::Create() { return CreateScriptNode<ListNode>(); }
