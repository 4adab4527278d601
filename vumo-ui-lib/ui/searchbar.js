.pragma library

// The services as the search bar names them. The vaccination-record
// service's name is the text the profile credentials carry as their
// "service" value, so the profile preview sorts credentials by it.
var myvService = "MyVaccines";
var vekaService = "VeKa Service";

// The light of a vaccination-record status code: 1 complete, 2 a potential
// risk, 3 to be checked; anything else undetermined.
function statusLight(code) {
    switch (code) {
    case 1:
        return "svg/status_light_green.svg";
    case 2:
        return "svg/status_light_yellow.svg";
    case 3:
        return "svg/status_light_red.svg";
    default:
        return "svg/status_light_gray.svg";
    }
}
