/*
 * Writes a folder view's filter into a message, each choice unchanged except the application,
 * which becomes an id.
 */
#include "transactions/FilterProperties.h"

#include "foundation/Id.h"
#include "transport/IServerCommunication.h"
#include "transport/StreamMessage.h"

void WriteFilterProperties(CStreamMessage* message, const CFileViewFilter& filter) {
    // The null id stays for a nonzero choice, and also when there is no server communication to
    // give the product's id.
    CId application = CId::NoId();
    if (filter.application == 0) {
        if (IServerCommunication* communication = GetServerCommunication())
            application = communication->GetProductId();
    }
    message->SetStringProperty("Application", application.ToString());
    message->SetInt32Property("Modified", filter.modifiedWithin);
    message->SetInt32Property("AllUsers", filter.userChoice);
    message->SetInt32Property("BitDepth", filter.bitDepth);
    message->SetInt32Property("SampleRate", filter.sampleRate);
}
