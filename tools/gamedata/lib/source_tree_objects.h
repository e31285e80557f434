// The source form of the code names, objects and rooms:
//
//   <root>/code.json           { "entries": [ "cvx_Object_obj_player_Step_0", ... ] }  the compiled
//                              functions in code-table order; events and creation code name them
//   <root>/objects/NAME.json   one object, named by its file:
//     { "index": 3, "sprite": -1, "visible": true, "solid": false, "depth": 0, "persistent": false,
//       "managed": false, "parent": "obj_base", "mask": -1,
//       "physics": { "enabled": true, "sensor": false, "shape": 1, "density": 0.5, "restitution": 0.1,
//                    "group": 0, "linear_damping": 0.1, "angular_damping": 0.1, "friction": 0.2,
//                    "awake": true, "kinematic": false, "points": [[0, 0], [16, 0], [16, 16]] },
//       "events": [ { "type": "step", "subtype": 0, "code": "cvx_Object_obj_player_Step_0" },
//                   { "type": "collision", "with": "obj_wall", "code": "..." } ] }
//     event types by name (create, destroy, alarm, step, collision, keyboard, mouse, other, draw,
//     keypress, keyrelease, cleanup, gesture, precreate) or number
//   <root>/rooms/NAME.json     one room, named by its file:
//     { "index": 0, "caption": "", "width": 640, "height": 480, "speed": 30, "persistent": false,
//       "colour": "0xc0c0c0", "show_colour": true, "creation_code": "cvx_...",
//       "views_enabled": false, "view_show_colour": false, "clear_display_buffer": true,
//       "physics": { "enabled": false, "gravity": [0, 10], "pixels_to_metres": 0.1 },
//       "backgrounds": [ { "visible": true, "foreground": false, "index": 0, "x": 0, "y": 0,
//                          "tile": [true, true], "speed": [0, 0], "stretch": false } ],
//       "views": [ { "enabled": true, "view": [0, 0, 640, 480], "port": [0, 0, 640, 480],
//                    "border": [32, 32], "speed": [-1, -1], "follow": "obj_player" } ],
//       "instances": [ { "x": 0, "y": 0, "object": "obj_player", "id": 100000, "creation_code": "...",
//                        "pre_create_code": "...", "scale": [1, 1], "image_speed": 1, "image_index": 0,
//                        "colour": "0xffffffff", "angle": 0 } ],
//       "tiles": [ { "x": 0, "y": 0, "background": 0, "source": [0, 0, 16, 16], "depth": 1000000,
//                    "id": 10000001, "scale": [1, 1], "colour": "0xffffffff" } ] }
//   Every key is optional but "object" of an instance; placed instances without an id take ids from
//   100000 up, and the header's last instance id is raised to the highest placed id.
#pragma once

#include <string>

#include "source_tree.h"

namespace gamedata {

// Reads code.json, objects/ and rooms/ when present (a tree without them has none).
bool SourceTree_ReadObjectsAndRooms(const std::string& root, SourceTree* tree, std::string* error);
// Parses one object or room file's text (name is the asset's name, fileName names it in errors).
bool SourceTree_ParseObject(std::string_view text, const std::string& fileName, const std::string& name,
                            SourceTree* tree, std::string* error);
bool SourceTree_ParseRoom(std::string_view text, const std::string& fileName, const std::string& name,
                          SourceTree* tree, std::string* error);
// Writes the OBJT and ROOM chunks when the tree has objects or rooms, raising header->lastInstanceId
// to the highest placed instance id.
bool SourceTree_WriteObjectsAndRooms(const SourceTree& tree, GameDataBuilder& builder, HeaderRecord* header,
                                     std::string* error);

}  // namespace gamedata
