// What the frame needs from networking.
//
// Networking is not built yet; these are its entry points, placed where its code will go.
#pragma once

// Networking work: services sockets and performs their async events.
void Network_Process();
// Networking work: performs the results of HTTP and other async requests.
void AsyncRequest_ProcessAll();
